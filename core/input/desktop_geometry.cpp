#include "core/input/desktop_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace orvel::DesktopGeometry {

Rect fittedRect(Size content, Rect container) {
  // Written as "not above 0" so that NaN dimensions also give the zero rectangle.
  if (!(content.width > 0 && content.height > 0 && container.size.width > 0 &&
        container.size.height > 0))
    return Rect{};
  const double scale =
      std::min(container.size.width / content.width, container.size.height / content.height);
  const Size fitted{content.width * scale, content.height * scale};
  return Rect{{container.midX() - fitted.width / 2, container.midY() - fitted.height / 2}, fitted};
}

bool matchesAspect(Size a, Size b, double tolerance) {
  if (!(a.height > 0 && b.height > 0)) return false;
  return std::fabs(a.width / a.height - b.width / b.height) <= tolerance;
}

bool intersects(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

bool isNear(const Rect& a, const Rect& b, double tolerance) {
  return std::fabs(a.minX() - b.minX()) < tolerance && std::fabs(a.minY() - b.minY()) < tolerance &&
         std::fabs(a.size.width - b.size.width) < tolerance &&
         std::fabs(a.size.height - b.size.height) < tolerance;
}

}  // namespace orvel::DesktopGeometry
