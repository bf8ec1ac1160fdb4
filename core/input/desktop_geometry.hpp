#pragma once
// Sizes and rectangles in display points (origin top left), and aspect fitting. Stateless.
namespace orvel {

// A position in display points.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A width and height in display points.
struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// An origin (top left) and a size.
struct Rect {
  Point origin;
  Size size;
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

namespace DesktopGeometry {

// Two sizes whose width-to-height ratios differ by at most this much show the same picture.
inline constexpr double aspectTolerance = 0.005;

// The largest rectangle of content's aspect that fits in container, centred in it; the zero
// rectangle when any of the four dimensions is not above 0.
Rect fittedRect(Size content, Rect container);
// False unless both heights are above 0.
bool matchesAspect(Size a, Size b, double tolerance = aspectTolerance);
// True when the two overlap by some area; rectangles that only touch do not.
bool intersects(const Rect& a, const Rect& b);
// True when the corners and the sizes of a and b differ by less than tolerance each way.
bool isNear(const Rect& a, const Rect& b, double tolerance);

}  // namespace DesktopGeometry
}  // namespace orvel
