#include "platform/pixels/grab_pacer.hpp"

#include <algorithm>

namespace orvel {

GrabPacer::GrabPacer(std::chrono::nanoseconds interval)
    : interval_(std::max(interval, std::chrono::nanoseconds(1))) {}

GrabPacer::TimePoint GrabPacer::earliest() const {
  if (!last_) return TimePoint::min();
  const auto wait =
      std::chrono::duration<double, std::nano>(interval_) * (1 - credit_) / earnedPerInterval;
  return *last_ + std::chrono::ceil<std::chrono::nanoseconds>(wait);
}

void GrabPacer::grabbed(TimePoint at) {
  const double earned =
      last_ ? std::chrono::duration<double>(at - *last_) / interval_ * earnedPerInterval
            : creditLimit;
  credit_ = std::min(creditLimit, credit_ + earned) - 1;
  last_ = at;
}

}  // namespace orvel
