#include "apps/viewer/viewer_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace orvel::ViewerGeometry {

Rect pictureRect(Size picture, Size window) {
  const Rect fitted = DesktopGeometry::fittedRect(picture, Rect{{0, 0}, window});
  if (fitted.size.width <= 0 || fitted.size.height <= 0) return Rect{};
  const double width = std::max(1.0, std::round(fitted.size.width));
  const double height = std::max(1.0, std::round(fitted.size.height));
  return Rect{{std::floor((window.width - width) / 2), std::floor((window.height - height) / 2)},
              {width, height}};
}

Point normalizedPoint(Point window, Size picture, const Rect& shown) {
  const auto axis = [](double at, double origin, double shownLength, double pixels) {
    if (!(shownLength > 0) || pixels < 2) return 0.0;
    // The centre of the window pixel under the pointer, in picture pixels.
    const double pixel = std::floor((at + 0.5 - origin) * pixels / shownLength);
    return std::clamp(pixel, 0.0, pixels - 1) / (pixels - 1);
  };
  return {axis(window.x, shown.origin.x, shown.size.width, std::round(picture.width)),
          axis(window.y, shown.origin.y, shown.size.height, std::round(picture.height))};
}

}  // namespace orvel::ViewerGeometry
