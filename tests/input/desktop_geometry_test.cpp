#include "core/input/desktop_geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvel {
namespace {

TEST(DesktopGeometry, FitsContentCentredInTheContainer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    Size content;
    Rect container;
    Rect fitted;
  } cases[] = {
      {"wide content letterboxed", {1600, 1000}, {{0, 0}, {1000, 1000}}, {{0, 187.5}, {1000, 625}}},
      {"tall content pillarboxed", {1000, 2000}, {{0, 0}, {1000, 1000}}, {{250, 0}, {500, 1000}}},
      {"scaled up in an offset container",
       {16, 9},
       {{100, 50}, {3200, 1800}},
       {{100, 50}, {3200, 1800}}},
      {"zero content width", {0, 1000}, {{10, 10}, {1000, 1000}}, {}},
      {"zero content height", {1000, 0}, {{10, 10}, {1000, 1000}}, {}},
      {"zero container width", {100, 100}, {{10, 10}, {0, 1000}}, {}},
      {"negative container height", {100, 100}, {{10, 10}, {1000, -5}}, {}},
      {"NaN content", {nan, 100}, {{0, 0}, {1000, 1000}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DesktopGeometry::fittedRect(c.content, c.container), c.fitted);
  }
}

TEST(DesktopGeometry, MatchesAspectsWithinTheTolerance) {
  const struct {
    const char* what;
    Size a, b;
    bool matches;
  } cases[] = {
      {"same size", {1920, 1080}, {1920, 1080}, true},
      {"same ratio", {2560, 1440}, {1280, 720}, true},
      {"1366x768 against 16:9 is within 0.005", {1366, 768}, {1920, 1080}, true},
      {"16:10 against 16:9", {1920, 1200}, {1920, 1080}, false},
      {"zero height", {1920, 0}, {1920, 0}, false},
      {"negative height", {1920, -1080}, {1920, 1080}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DesktopGeometry::matchesAspect(c.a, c.b), c.matches);
  }
  EXPECT_TRUE(DesktopGeometry::matchesAspect({1920, 1200}, {1920, 1080}, 0.3));
}

TEST(DesktopGeometry, IntersectsOnlyWhenAnAreaIsShared) {
  const Rect display{{1920, 0}, {2732, 2048}};
  const struct {
    const char* what;
    Rect other;
    bool intersects;
  } cases[] = {
      {"inside", {{2000, 100}, {800, 600}}, true},
      {"overlapping the left edge", {{1900, 100}, {800, 600}}, true},
      {"touching the left edge", {{1120, 100}, {800, 600}}, false},
      {"below", {{2000, 2048}, {800, 600}}, false},
      {"covering it", {{0, -10}, {5000, 3000}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DesktopGeometry::intersects(display, c.other), c.intersects);
    EXPECT_EQ(DesktopGeometry::intersects(c.other, display), c.intersects);
  }
}

TEST(DesktopGeometry, IsNearWhenEveryEdgeIsWithinTheTolerance) {
  const Rect frame{{100, 80}, {500, 400}};
  EXPECT_TRUE(DesktopGeometry::isNear(frame, {{100.5, 79.5}, {500.9, 399.1}}, 1));
  for (const Rect& other : {Rect{{101, 80}, {500, 400}}, Rect{{100, 79}, {500, 400}},
                            Rect{{100, 80}, {499, 400}}, Rect{{100, 80}, {500, 401}}}) {
    EXPECT_FALSE(DesktopGeometry::isNear(frame, other, 1));
  }
}

}  // namespace
}  // namespace orvel
