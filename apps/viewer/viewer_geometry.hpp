#pragma once
// Where the picture sits in the viewer's window and which picture point lies under the pointer.
// Stateless.
#include "core/input/desktop_geometry.hpp"

namespace orvel::ViewerGeometry {

// The largest rectangle of the picture's shape that fits the window, centred, on whole pixels
// (so that a picture shown at its own size is copied pixel for pixel); zero when either size is.
Rect pictureRect(Size picture, Size window);

// The picture point under a window point, 0-1 across and down, clamped to the picture. The
// pixel under the pointer maps onto that pixel of the host: the host puts 0 on its first pixel
// and 1 on its last.
Point normalizedPoint(Point window, Size picture, const Rect& shown);

}  // namespace orvel::ViewerGeometry
