#pragma once
// Decides at capture time whether a frame may be encoded now, and adapts the target frame
// rate to the measured capture-to-socket service time. Owns no timer: callers pass `now`.
// Thread-safe: one mutex, never held while calling out.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orvel {

class FramePacer {
 public:
  static constexpr int maximumRate = 120;
  static constexpr int minimumAdaptiveRate = 15;
  static constexpr std::size_t windowSize = 30;
  static constexpr double maximumServiceMS = 10'000;

  // ceiling = target = the smallest of requested, limit and 120; 1 when either is below 1.
  FramePacer(int requested, int limit);

  // Whether a frame captured at nowNanos is due. Frames up to 8 % of an interval early are
  // let through; an early frame is skipped, never delayed.
  bool admit(std::uint64_t nowNanos, bool enabled);
  // Capture-to-sent time of one packet. Values that are not finite, negative or over 10 s are
  // ignored. Every 30 samples the window's 80th percentile may move the target.
  void recordServiceTime(double milliseconds);
  int currentTarget() const;
  int ceiling() const { return ceiling_; }

 private:
  void finishWindow(double percentileMS);

  const int ceiling_;
  mutable std::mutex mutex_;
  int target_;
  std::optional<double> deadline_;  // uptime nanoseconds
  std::vector<double> serviceSamples_;
  int overloadedWindows_ = 0;
  int healthyWindows_ = 0;
};

}  // namespace orvel
