#include "core/input/wheel_clicks.hpp"

namespace orvel {

std::int64_t WheelClicks::add(std::int32_t pixels) {
  // A turn of direction starts afresh rather than first paying back the old remainder.
  if ((pixels > 0 && remainder_ < 0) || (pixels < 0 && remainder_ > 0)) remainder_ = 0;
  remainder_ += pixels;
  const std::int64_t clicks = remainder_ / pixelsPerClick;  // truncates toward zero
  remainder_ -= clicks * pixelsPerClick;
  return clicks;
}

}  // namespace orvel
