#include "host/displays/platform_display_mode_lease.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

DisplayMode mode(int width, int height, std::int32_t id, bool usable = true) {
  return DisplayMode{width, height, width, height, usable, id, 60};
}

constexpr DisplayId kDisplay = 7;

class DisplayModeLeaseTest : public ::testing::Test {
 protected:
  // 1920 × 1080 (id 1) is current.
  void addDisplay(std::vector<DisplayMode> modes) {
    FakeDisplay display;
    display.id = kDisplay;
    display.modes = std::move(modes);
    display.currentModeID = 1;
    fake_.displays->add(display);
  }
  std::unique_ptr<PlatformDisplayModeLease> makeLease() {
    return std::make_unique<PlatformDisplayModeLease>(fake_.displays, fake_.settings);
  }
  std::int32_t currentMode() { return fake_.displays->display(kDisplay)->currentModeID; }
  Json restoreDisplay() { return fake_.settings->raw(PlatformDisplayModeLease::displayKey); }
  Json restoreMode() { return fake_.settings->raw(PlatformDisplayModeLease::modeKey); }

  FakePlatform fake_;
};

TEST(DisplayModeChoice, PicksTheNearestUsableModeOfTheClientsShape) {
  const std::vector<DisplayMode> modes = {
      mode(1920, 1080, 1), mode(1024, 768, 2),
      mode(1600, 1200, 3), mode(2048, 1536, 4, /*usable=*/false),
      mode(1280, 1024, 5), mode(800, 600, 6),
      mode(1600, 1200, 7),
  };
  struct Case {
    const char* name;
    std::int64_t width, height;
    std::int32_t expected;  // 0: none
  } cases[] = {
      {"4:3 client picks 1600x1200 over 1024x768", 2732, 2048, 3},
      {"the first of two equal modes wins", 1600, 1200, 3},
      {"an unusable mode is never chosen", 2048, 1536, 3},
      {"small 4:3 client picks 800x600", 640, 480, 6},
      {"equal distance below and above: first listed", 1312, 984, 2},
      {"zero height matches nothing", 1920, 0, 0},
      {"negative height matches nothing", 1920, -1080, 0},
      {"no 21:9 mode", 3440, 1440, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = PlatformDisplayModeLease::closestMode(modes, c.width, c.height);
    EXPECT_EQ(chosen ? chosen->ioDisplayModeID : 0, c.expected);
  }
}

TEST(DisplayModeChoice, AspectToleranceIsInclusiveAtFiveThousandths) {
  struct Case {
    std::int64_t aw, ah, bw, bh;
    bool matches;
  } cases[] = {
      {1000, 1000, 1005, 1000, true},   // exactly 0.005
      {1000, 1000, 995, 1000, true},    // exactly 0.005 below
      {2000, 1000, 2010, 1000, false},  // 0.01
      {1000, 1000, 1006, 1000, false},  // 0.006
      {1920, 1080, 1280, 720, true},   {16, 0, 16, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bw) + "x" + std::to_string(c.bh));
    EXPECT_EQ(PlatformDisplayModeLease::aspectMatches(c.aw, c.ah, c.bw, c.bh), c.matches);
  }
}

TEST_F(DisplayModeLeaseTest, EveryOutcomeHasItsStatusText) {
  struct Case {
    const char* name;
    std::int64_t width, height;
    std::int32_t setModeRefusal;
    bool noDisplay;
    const char* text;
    std::int32_t modeAfter;
    bool recordAfter;
  } cases[] = {
      {"switched", 2732, 2048, 0, false, "Matched supported desktop mode 1600 × 1200", 3, true},
      {"already matching", 1280, 720, 0, false, "Desktop aspect matches output", 1, false},
      {"no candidate", 3440, 1440, 0, false,
       "Display 7: no supported mode matches 3440 × 1440; preserving proportions with borders", 1,
       false},
      {"zero height", 3440, 0, 0, false,
       "Display 7: no supported mode matches 3440 × 0; preserving proportions with borders", 1,
       false},
      {"refused", 2732, 2048, -5, false, "Display-mode switch was refused; preserving proportions",
       1, true},
      {"no current mode", 2732, 2048, 0, true, "Cannot inspect display modes", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakePlatform{};
    if (!c.noDisplay) addDisplay({mode(1920, 1080, 1), mode(1024, 768, 2), mode(1600, 1200, 3)});
    auto lease = makeLease();
    fake_.displays->refuseSetMode(c.setModeRefusal);
    EXPECT_EQ(lease->apply(kDisplay, c.width, c.height), c.text);
    if (!c.noDisplay) {
      EXPECT_EQ(currentMode(), c.modeAfter);
    }
    if (c.recordAfter) {
      EXPECT_EQ(restoreDisplay(), Json(kDisplay));
      EXPECT_EQ(restoreMode(), Json(1));
    } else {
      EXPECT_TRUE(restoreDisplay().is_null());
      EXPECT_TRUE(restoreMode().is_null());
    }
  }
}

TEST_F(DisplayModeLeaseTest, RestorePutsTheModeBackAndRemovesTheRecord) {
  addDisplay({mode(1920, 1080, 1), mode(1600, 1200, 3)});
  auto lease = makeLease();
  EXPECT_EQ(lease->apply(kDisplay, 4, 3), "Matched supported desktop mode 1600 × 1200");
  EXPECT_EQ(currentMode(), 3);
  lease->restore();
  EXPECT_EQ(currentMode(), 1);
  EXPECT_TRUE(restoreDisplay().is_null());
  EXPECT_TRUE(restoreMode().is_null());
  EXPECT_EQ(fake_.displays->history(), (std::vector<std::string>{"mode 7 → 3", "mode 7 → 1"}));
}

TEST_F(DisplayModeLeaseTest, RefusedRestoreKeepsEverythingForAnotherTry) {
  addDisplay({mode(1920, 1080, 1), mode(1600, 1200, 3)});
  auto lease = makeLease();
  ASSERT_EQ(lease->apply(kDisplay, 4, 3), "Matched supported desktop mode 1600 × 1200");
  fake_.displays->refuseSetMode(-2);
  lease->restore();
  EXPECT_EQ(currentMode(), 3);
  EXPECT_EQ(restoreMode(), Json(1));
  fake_.displays->refuseSetMode(0);
  lease->restore();
  EXPECT_EQ(currentMode(), 1);
  EXPECT_TRUE(restoreMode().is_null());
}

TEST_F(DisplayModeLeaseTest, ApplyRestoresTheEarlierSwitchFirst) {
  addDisplay({mode(1920, 1080, 1), mode(1600, 1200, 3), mode(1280, 1024, 5)});
  auto lease = makeLease();
  ASSERT_EQ(lease->apply(kDisplay, 4, 3), "Matched supported desktop mode 1600 × 1200");
  EXPECT_EQ(lease->apply(kDisplay, 5, 4), "Matched supported desktop mode 1280 × 1024");
  // The record still names the mode from before the first switch.
  EXPECT_EQ(restoreMode(), Json(1));
  lease->restore();
  EXPECT_EQ(currentMode(), 1);
}

TEST_F(DisplayModeLeaseTest, StartUpRecoveryFollowsTheRecord) {
  struct Case {
    const char* name;
    Json display, mode;
    std::int32_t modeAfter;
    bool recordKept;
  } cases[] = {
      {"switches back and clears", Json(kDisplay), Json(1), 1, false},
      {"mode gone: nothing switched, record kept", Json(kDisplay), Json(99), 3, true},
      {"display gone: record kept", Json(8), Json(1), 3, true},
      {"no record", Json(), Json(), 3, false},
      {"damaged mode value is dropped", Json(kDisplay), Json(std::int64_t{1} << 40), 3, false},
      {"negative display value is dropped", Json(-3), Json(1), 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakePlatform{};
    FakeDisplay display;
    display.id = kDisplay;
    display.modes = {mode(1920, 1080, 1), mode(1600, 1200, 3)};
    display.currentModeID = 3;
    fake_.displays->add(display);
    if (!c.display.is_null())
      fake_.settings->setRaw(PlatformDisplayModeLease::displayKey, c.display);
    if (!c.mode.is_null()) fake_.settings->setRaw(PlatformDisplayModeLease::modeKey, c.mode);
    auto lease = makeLease();
    EXPECT_EQ(currentMode(), c.modeAfter);
    EXPECT_EQ(!restoreMode().is_null(), c.recordKept);
    EXPECT_EQ(!restoreDisplay().is_null(), c.recordKept);
  }
}

// The fake's displays, except that a refused switch leaves the display in a mode of the
// test's choosing, as a platform whose own undo fell short would.
class ShortUndoDisplays final : public Displays {
 public:
  explicit ShortUndoDisplays(std::shared_ptr<FakeDisplays> fake) : fake_(std::move(fake)) {}
  // The next switches are refused and leave the display in mode left (0: they go through).
  void refuseLeaving(std::int32_t left) { left_ = left; }

  std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) override {
    if (left_ == 0) return fake_->setMode(display, ioDisplayModeID);
    fake_->update(display, [&](FakeDisplay& d) { d.currentModeID = left_; });
    return -7;
  }
  std::vector<DisplayId> onlineDisplays() override { return fake_->onlineDisplays(); }
  std::vector<DisplayId> activeDisplays() override { return fake_->activeDisplays(); }
  DisplayId mainDisplay() override { return fake_->mainDisplay(); }
  std::optional<Rect> bounds(DisplayId d) override { return fake_->bounds(d); }
  std::optional<PixelSize> pixelSize(DisplayId d) override { return fake_->pixelSize(d); }
  bool isAsleep(DisplayId d) override { return fake_->isAsleep(d); }
  std::optional<DisplayMode> currentMode(DisplayId d) override { return fake_->currentMode(d); }
  std::vector<DisplayMode> allModes(DisplayId d) override { return fake_->allModes(d); }
  DisplayId mirrorOf(DisplayId d) override { return fake_->mirrorOf(d); }
  std::unique_ptr<DisplayConfiguration> beginConfiguration(std::int32_t& status) override {
    return fake_->beginConfiguration(status);
  }
  std::vector<OnScreenWindow> onScreenWindows() override { return fake_->onScreenWindows(); }
  int maximumFramesPerSecond(DisplayId d) override { return fake_->maximumFramesPerSecond(d); }
  std::string name(DisplayId d) override { return fake_->name(d); }

 private:
  const std::shared_ptr<FakeDisplays> fake_;
  std::int32_t left_ = 0;
};

TEST_F(DisplayModeLeaseTest, ARefusedSwitchKeepsItsRecordUntilTheModeIsVerifiablyBack) {
  struct Case {
    const char* name;
    std::int32_t left;  // the mode a refused switch leaves
    bool recordAfterRestore;
  } cases[] = {
      {"left in the new mode", 3, true},
      {"left in a third mode", 2, true},
      {"left in a mode nobody can read", 99, true},
      {"undone to the original", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakePlatform{};
    addDisplay({mode(1920, 1080, 1), mode(1024, 768, 2), mode(1600, 1200, 3)});
    auto displays = std::make_shared<ShortUndoDisplays>(fake_.displays);
    auto lease = std::make_unique<PlatformDisplayModeLease>(displays, fake_.settings);
    displays->refuseLeaving(c.left);
    EXPECT_EQ(lease->apply(kDisplay, 2732, 2048),
              "Display-mode switch was refused; preserving proportions");
    EXPECT_EQ(restoreMode(), Json(1));
    lease->restore();  // still refused
    EXPECT_EQ(!restoreMode().is_null(), c.recordAfterRestore);
    EXPECT_EQ(!restoreDisplay().is_null(), c.recordAfterRestore);
    // Switching again while refused never replaces the mode the record names.
    EXPECT_EQ(lease->apply(kDisplay, 2732, 2048),
              "Display-mode switch was refused; preserving proportions");
    EXPECT_EQ(restoreMode(), Json(1));
    // The record lets the next start put the mode back; the session's own restore tries again.
    displays->refuseLeaving(0);
    lease->restore();
    EXPECT_EQ(currentMode(), 1);
    EXPECT_TRUE(restoreMode().is_null());
  }
}

}  // namespace
}  // namespace orvel
