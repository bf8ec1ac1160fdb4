#pragma once
// When a capture thread may grab the next frame of a changing screen: as soon as the change
// comes, as long as grabs keep to the minimum frame interval on average. Grabs earn a credit of
// one frame an interval, and 2 % more, kept up to a quarter frame beyond the next grab's, so a
// grab that came late (the thread was busy, the source drew late) does not make every later one
// as late: against a source drawing at exactly the frame rate, grabs could otherwise only ever
// drift later, up to an interval. The surplus wins back credit such jitter spent; the
// pipeline's FramePacer skips the odd extra frame of a source drawing faster than the rate.
// Grabs come at least 0.73 of an interval apart.
// Not thread-safe: the capture thread owns it.
#include <chrono>
#include <optional>

namespace orvel {

class GrabPacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit GrabPacer(std::chrono::nanoseconds interval);

  // The earliest time of the next grab.
  TimePoint earliest() const;
  // A grab at at, no earlier than earliest().
  void grabbed(TimePoint at);

 private:
  static constexpr double creditLimit = 1.25;  // in frames
  static constexpr double earnedPerInterval = 1.02;

  const std::chrono::nanoseconds interval_;
  std::optional<TimePoint> last_;
  double credit_ = 0;  // frames left after the last grab
};

}  // namespace orvel
