// The picture's place in the window and the pointer's place in the picture.
#include "apps/viewer/viewer_geometry.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ViewerGeometry, PictureKeepsItsShapeOnWholePixelsInTheMiddle) {
  struct Case {
    Size picture, window;
    Rect expected;
  };
  const Case cases[] = {
      {{1920, 1080}, {1920, 1080}, {{0, 0}, {1920, 1080}}},  // its own size: pixel for pixel
      {{1920, 1080}, {960, 540}, {{0, 0}, {960, 540}}},
      {{1920, 1080}, {1000, 1000}, {{0, 218}, {1000, 563}}},   // bars above and below
      {{1280, 1024}, {1920, 1080}, {{285, 0}, {1350, 1080}}},  // bars left and right
      {{1920, 1080}, {3, 1000}, {{0, 499}, {3, 2}}},
      {{0, 1080}, {1920, 1080}, {}},
      {{1920, 1080}, {0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture.width << "x" << c.picture.height << " in "
                                      << c.window.width << "x" << c.window.height);
    EXPECT_EQ(ViewerGeometry::pictureRect(c.picture, c.window), c.expected);
  }
}

TEST(ViewerGeometry, PointerLandsOnThePixelUnderItClampedToThePicture) {
  struct Case {
    Point window;
    Size picture;
    Rect shown;
    Point pixel;  // the host pixel the result addresses: x × (width − 1), y × (height − 1)
  };
  const Case cases[] = {
      {{0, 0}, {1920, 1080}, {{0, 0}, {1920, 1080}}, {0, 0}},
      {{480, 300}, {1920, 1080}, {{0, 0}, {1920, 1080}}, {480, 300}},
      {{1919, 1079}, {1920, 1080}, {{0, 0}, {1920, 1080}}, {1919, 1079}},
      {{240, 150}, {1920, 1080}, {{0, 0}, {960, 540}}, {481, 301}},  // half size: centre of 2x2
      {{100, 250}, {1920, 1080}, {{0, 218}, {1000, 563}}, {192, 62}},
      {{500, 100}, {1920, 1080}, {{0, 218}, {1000, 563}}, {960, 0}},   // in the bar above
      {{-40, 2000}, {1920, 1080}, {{0, 0}, {1920, 1080}}, {0, 1079}},  // outside the window
      {{10, 10}, {1, 1}, {{0, 0}, {100, 100}}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.window.x << "," << c.window.y);
    const Point at = ViewerGeometry::normalizedPoint(c.window, c.picture, c.shown);
    EXPECT_GE(at.x, 0);
    EXPECT_LE(at.x, 1);
    EXPECT_DOUBLE_EQ(at.x * std::max(0.0, c.picture.width - 1), c.pixel.x);
    EXPECT_DOUBLE_EQ(at.y * std::max(0.0, c.picture.height - 1), c.pixel.y);
  }
}

}  // namespace
}  // namespace orvel
