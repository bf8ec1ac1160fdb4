#include "host/displays/platform_desktop_arrangement_lease.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

using History = std::vector<std::string>;

class DesktopArrangementLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add(1, 0, 0);
    add(2, 1920, 0);
    add(3, -1280, 200);
  }
  void add(DisplayId id, double x, double y) {
    FakeDisplay display;
    display.id = id;
    display.modes = {DisplayMode{1920, 1080, 1920, 1080, true, 1, 60}};
    display.bounds = Rect{x, y, 0, 0};
    fake_.displays->add(display);
  }
  Rect bounds(DisplayId id) { return fake_.displays->bounds(id).value(); }

  FakePlatform fake_;
  PlatformDesktopArrangementLease lease_{fake_.displays};
};

TEST_F(DesktopArrangementLeaseTest, MovesEveryDisplaySoTheChosenOneIsAtTheOriginAndIsSetLast) {
  ASSERT_TRUE(lease_.apply(2));
  EXPECT_EQ(fake_.displays->history(),
            (History{"origin 1 -1920,0", "origin 3 -3200,200", "origin 2 0,0"}));
  EXPECT_EQ(bounds(2).origin.x, 0);
  lease_.restore();
  EXPECT_EQ(bounds(1), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(bounds(2), (Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(bounds(3), (Rect{-1280, 200, 1920, 1080}));
  // The restore also puts the one at (0, 0) last.
  EXPECT_EQ(fake_.displays->history().back(), "origin 1 0,0");
}

TEST_F(DesktopArrangementLeaseTest, RefusalsChangeNothingAndReportFalse) {
  struct Case {
    const char* name;
    DisplayId display;
    std::int32_t beginRefusal, originRefusal, commitRefusal;
    bool asleep;
  } cases[] = {
      {"not a display", 9, 0, 0, 0, false},  {"not active (asleep)", 2, 0, 0, 0, true},
      {"no transaction", 2, 5, 0, 0, false}, {"origin refused", 2, 0, 6, 0, false},
      {"commit refused", 2, 0, 0, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.displays->update(2, [&](FakeDisplay& d) { d.asleep = c.asleep; });
    fake_.displays->refuseBegin(c.beginRefusal);
    fake_.displays->refuseChanges(FakeDisplays::ChangeKind::origin, c.originRefusal);
    fake_.displays->refuseCommits(c.commitRefusal);
    EXPECT_FALSE(lease_.apply(c.display));
    EXPECT_TRUE(fake_.displays->history().empty());
    fake_.displays->refuseBegin(0);
    fake_.displays->refuseChanges(FakeDisplays::ChangeKind::origin, 0);
    fake_.displays->refuseCommits(0);
    fake_.displays->update(2, [&](FakeDisplay& d) { d.asleep = false; });
    // Nothing was remembered, so a restore changes nothing either.
    lease_.restore();
    EXPECT_TRUE(fake_.displays->history().empty());
  }
}

TEST_F(DesktopArrangementLeaseTest, UnpluggedDisplayIsLeftOutOfTheRestore) {
  ASSERT_TRUE(lease_.apply(2));
  fake_.displays->removeDisplay(3);
  lease_.restore();
  const auto history = fake_.displays->history();
  EXPECT_EQ(History(history.end() - 2, history.end()),
            (History{"origin 2 1920,0", "origin 1 0,0"}));
}

TEST_F(DesktopArrangementLeaseTest, RefusedRestoreIsTriedAgain) {
  ASSERT_TRUE(lease_.apply(2));
  fake_.displays->refuseCommits(3);
  lease_.restore();
  EXPECT_EQ(bounds(2).origin.x, 0);
  fake_.displays->refuseCommits(0);
  lease_.restore();
  EXPECT_EQ(bounds(2).origin.x, 1920);
  // Then it is forgotten.
  const auto before = fake_.displays->history().size();
  lease_.restore();
  EXPECT_EQ(fake_.displays->history().size(), before);
}

TEST_F(DesktopArrangementLeaseTest, ApplyUndoesTheEarlierChangeFirst) {
  ASSERT_TRUE(lease_.apply(2));
  ASSERT_TRUE(lease_.apply(3));
  EXPECT_EQ(bounds(3), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(bounds(1), (Rect{1280, -200, 1920, 1080}));
  lease_.restore();
  EXPECT_EQ(bounds(1), (Rect{0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace orvel
