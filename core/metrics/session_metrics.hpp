#pragma once
// The host's measurement store: counters, bounded millisecond series and interval marks.
// Thread-safe: one mutex, held only to copy or update the maps, never while calling out.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/metrics/metrics_snapshot.hpp"
#include "core/runtime/clock.hpp"

namespace orvel {

class SessionMetrics {
 public:
  static constexpr std::size_t maximumSamples = 600;

  explicit SessionMetrics(std::shared_ptr<const Clock> clock = SystemClock::shared());

  void increment(std::string_view name, std::uint64_t by = 1);
  // Negative and non-finite samples are ignored; each series keeps its newest 600.
  void observe(std::string_view name, double milliseconds);
  // Records the time since the previous mark of the same name, when there was one and time
  // did not go backwards; the new mark is stored either way.
  void interval(std::string_view name, std::uint64_t atNanos);
  MetricsSnapshot snapshot() const;
  void reset();

 private:
  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> counters_;
  std::map<std::string, std::deque<double>, std::less<>> timings_;
  std::map<std::string, std::uint64_t, std::less<>> intervals_;
};

}  // namespace orvel
