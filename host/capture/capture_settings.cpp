#include "host/capture/capture_settings.hpp"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {
int evenSide(double scaled) {
  const double bounded = std::clamp(std::floor(scaled), 0.0, 1'000'000.0);
  return std::max(2, static_cast<int>(bounded) & ~1);
}
}  // namespace

PixelSize captureSize(std::int64_t requestedWidth, std::int64_t requestedHeight, int displayWidth,
                      int displayHeight) {
  if (displayWidth <= 0 || displayHeight <= 0) return {2, 2};
  const double scale = std::min(static_cast<double>(requestedWidth) / displayWidth,
                                static_cast<double>(requestedHeight) / displayHeight);
  return {evenSide(scale * displayWidth), evenSide(scale * displayHeight)};
}

int captureRateCap(int screenLimit, std::optional<double> refreshRate) {
  const int limit = screenLimit > 0 ? screenLimit : 60;
  if (!refreshRate || !(*refreshRate > 0)) return limit;
  const double rounded = std::round(std::min(*refreshRate, 1'000'000.0));
  return std::min(limit, std::max(1, static_cast<int>(rounded)));
}

int captureFrameRate(std::int64_t requestedFps, int cap) {
  if (requestedFps < 1 || cap < 1) return 1;
  return static_cast<int>(std::min<std::int64_t>({cap, requestedFps, 120}));
}

}  // namespace orvel
