#pragma once
// Plain geometry shared by every platform facility: display identifiers and pixel sizes;
// rectangles are core's, in global display points (origin at the top left of the main display,
// y growing downwards).
#include <cstdint>

#include "core/input/desktop_geometry.hpp"

namespace orvel {

// An unsigned 32-bit display identifier; 0 means "no display".
using DisplayId = std::uint32_t;

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace orvel
