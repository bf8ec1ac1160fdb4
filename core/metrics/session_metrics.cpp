#include "core/metrics/session_metrics.hpp"

#include <cmath>
#include <optional>
#include <vector>

namespace orvel {

namespace {

template <class Map>
auto& entry(Map& map, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) it = map.emplace(std::string(name), typename Map::mapped_type{}).first;
  return it->second;
}

}  // namespace

SessionMetrics::SessionMetrics(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

void SessionMetrics::increment(std::string_view name, std::uint64_t by) {
  std::lock_guard lock(mutex_);
  entry(counters_, name) += by;
}

void SessionMetrics::observe(std::string_view name, double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds < 0) return;
  std::lock_guard lock(mutex_);
  auto& series = entry(timings_, name);
  if (series.size() >= maximumSamples) series.pop_front();
  series.push_back(milliseconds);
}

void SessionMetrics::interval(std::string_view name, std::uint64_t atNanos) {
  std::optional<std::uint64_t> previous;
  {
    std::lock_guard lock(mutex_);
    auto it = intervals_.find(name);
    if (it != intervals_.end()) {
      previous = it->second;
      it->second = atNanos;
    } else {
      intervals_.emplace(std::string(name), atNanos);
    }
  }
  if (previous && atNanos >= *previous)
    observe(name, static_cast<double>(atNanos - *previous) / 1'000'000.0);
}

MetricsSnapshot SessionMetrics::snapshot() const {
  MetricsSnapshot s;
  std::map<std::string, std::deque<double>, std::less<>> timings;
  {
    std::lock_guard lock(mutex_);
    s.counters.insert(counters_.begin(), counters_.end());
    timings = timings_;
  }
  s.timestampNanos = clock_->monotonicNanos();
  for (const auto& [name, series] : timings) {
    const std::vector<double> samples(series.begin(), series.end());
    s.milliseconds.emplace(name, LatencySummary(samples));
  }
  return s;
}

void SessionMetrics::reset() {
  std::lock_guard lock(mutex_);
  counters_.clear();
  timings_.clear();
  intervals_.clear();
}

}  // namespace orvel
