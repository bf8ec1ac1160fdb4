#pragma once
// The arithmetic that turns a client's request and a display into a capture size and frame
// rate. Pure functions.
#include <cstdint>
#include <optional>

#include "platform/geometry.hpp"

namespace orvel {

// Scaled by the smaller of the two ratios (which may exceed 1), each side cut to an integer,
// made even and kept at least 2.
PixelSize captureSize(std::int64_t requestedWidth, std::int64_t requestedHeight, int displayWidth,
                      int displayHeight);

// The screen's limit (60 when no screen shows the display), lowered to the mode's refresh rate
// rounded to the nearest integer when the mode has one.
int captureRateCap(int screenLimit, std::optional<double> refreshRate);

// 1 when the request or the cap is below 1, else the smallest of cap, request and 120.
int captureFrameRate(std::int64_t requestedFps, int cap);

}  // namespace orvel
