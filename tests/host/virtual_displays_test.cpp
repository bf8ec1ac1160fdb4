#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

TEST(VirtualDisplays, SizesOutsideTheBoundsAreRefused) {
  struct Case {
    int width, height;
    bool valid;
  } cases[] = {
      {3840, 2160, true},  {320, 240, true},    {1366, 1024, true},   {3842, 2160, false},
      {318, 240, false},   {1921, 1080, false}, {1920, 1081, false},  {320, 238, false},
      {3840, 2162, false}, {0, 0, false},       {-1366, 1024, false},
  };
  FakePlatform fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto made = fake.virtualDisplays->create(c.width, c.height);
    if (c.valid) {
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VirtualDisplayLease>>(made));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(made));
      EXPECT_EQ(std::get<std::string>(made), "Invalid bounded virtual display size");
    }
  }
  EXPECT_EQ(fake.virtualDisplays->created(), 3);
  // Each lease went with its variant, and its display with it.
  EXPECT_TRUE(fake.displays->onlineDisplays().empty());
}

TEST(VirtualDisplays, FakeDisplayLivesUntilInvalidate) {
  FakePlatform fake;
  FakeDisplay physical;
  physical.id = 1;
  physical.modes = {DisplayMode{1920, 1080, 1920, 1080, true, 1, 60}};
  fake.displays->add(physical);
  auto lease =
      std::get<std::unique_ptr<VirtualDisplayLease>>(fake.virtualDisplays->create(1366, 1024));
  const auto id = lease->displayID();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(fake.displays->bounds(id), (Rect{1920, 0, 1366, 1024}));
  lease->invalidate();
  EXPECT_EQ(lease->displayID(), 0u);
  EXPECT_EQ(fake.displays->onlineDisplays(), std::vector<DisplayId>{1});

  fake.virtualDisplays->refuse("macOS refused the virtual display");
  auto refused = fake.virtualDisplays->create(1366, 1024);
  EXPECT_EQ(std::get<std::string>(refused), "macOS refused the virtual display");
}

}  // namespace
}  // namespace orvel
