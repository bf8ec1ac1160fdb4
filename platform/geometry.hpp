#pragma once
// Plain geometry shared by every platform facility: display identifiers, sizes and rectangles
// in global display points (origin at the top left of the main display, y growing downwards).
#include <cstdint>

namespace orvel {

// An unsigned 32-bit display identifier; 0 means "no display".
using DisplayId = std::uint32_t;

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace orvel
