#include "host/displays/platform_monitor_mirror_lease.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

constexpr DisplayId kShared = 1;
constexpr DisplayId kOther = 2;
constexpr DisplayId kMaster = 9;
constexpr const char* kKey = PlatformMonitorMirrorLease::recoveryKey;

class MonitorMirrorLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void reset() {
    fake_ = FakePlatform{};
    add(kShared, 0, 0, 1920, 1080);
    add(kOther, 1920, 0, 1920, 1080);
    add(kMaster, 3840, 0, 1366, 1024);
  }
  void add(DisplayId id, double x, double y, int width, int height) {
    FakeDisplay display;
    display.id = id;
    display.modes = {DisplayMode{width, height, width, height, true, 1, 60},
                     DisplayMode{1280, 720, 1280, 720, true, 2, 60}};
    display.bounds = Rect{x, y, 0, 0};
    fake_.displays->add(display);
  }
  std::unique_ptr<PlatformMonitorMirrorLease> makeLease() {
    return std::make_unique<PlatformMonitorMirrorLease>(fake_.displays, fake_.settings);
  }
  OnScreenWindow window(std::int64_t number, Rect bounds, std::int64_t layer = 0) {
    OnScreenWindow w;
    w.number = number;
    w.bounds = bounds;
    w.layer = layer;
    return w;
  }

  FakePlatform fake_;
};

TEST_F(MonitorMirrorLeaseTest, ApplyReportsEachOutcomeAndUndoesEveryFailure) {
  enum class After { nothing, undoMirror, otherMain };
  struct Case {
    const char* name;
    std::vector<OnScreenWindow> windows;
    std::int32_t begin, origin, mirror, commit;
    After after;
    const char* result;
    bool mirrored;  // the shared display mirrors the master afterwards
  } cases[] = {
      {"no windows: verified", {}, 0, 0, 0, 0, After::nothing, "Mirror verified", true},
      {"a window that lands on the master",
       {window(5, {100, 100, 400, 300})},
       0,
       0,
       0,
       0,
       After::nothing,
       "Mirror verified",
       true},
      {"windows that stay outside the master",
       {window(5, {1500, 100, 300, 300}), window(6, {1600, 900, 100, 100})},
       0,
       0,
       0,
       0,
       After::nothing,
       "Existing windows did not follow mirror",
       false},
      {"windows of other layers do not count",
       {window(5, {1500, 100, 300, 300}, 25)},
       0,
       0,
       0,
       0,
       After::nothing,
       "Mirror verified",
       true},
      {"no transaction", {}, 4, 0, 0, 0, After::nothing, "Display configuration refused", false},
      {"origin refused", {}, 0, 11, 0, 0, After::nothing, "Configure mirror error 11", false},
      {"mirror refused", {}, 0, 0, 12, 0, After::nothing, "Configure mirror error 12", false},
      {"commit refused", {}, 0, 0, 0, -13, After::nothing, "Commit mirror error -13", false},
      {"mirror undone by the platform",
       {},
       0,
       0,
       0,
       0,
       After::undoMirror,
       "Mirror relationship refused",
       false},
      {"another display became main",
       {},
       0,
       0,
       0,
       0,
       After::otherMain,
       "Unrelated main display",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    auto lease = makeLease();
    EXPECT_EQ(lease->lastResult(), "Not attempted");
    fake_.displays->setWindows(c.windows);
    fake_.displays->refuseBegin(c.begin);
    fake_.displays->refuseChanges(FakeDisplays::ChangeKind::origin, c.origin);
    fake_.displays->refuseChanges(FakeDisplays::ChangeKind::mirror, c.mirror);
    fake_.displays->refuseCommits(c.commit);
    bool once = true;  // only the mirror's own commit
    fake_.displays->afterCommit([&, after = c.after] {
      if (!std::exchange(once, false)) return;
      if (after == After::undoMirror)
        fake_.displays->update(kShared, [](auto& d) { d.mirrorOf = 0; });
      if (after == After::otherMain) fake_.displays->setMain(kOther);
    });
    EXPECT_EQ(lease->apply(kShared, kMaster), c.mirrored);
    EXPECT_EQ(lease->lastResult(), c.result);
    EXPECT_EQ(fake_.displays->mirrorOf(kShared), c.mirrored ? kMaster : 0);
    const bool refusedOnlyLater = c.begin == 0 && c.origin == 0 && c.mirror == 0 && c.commit == 0;
    if (!c.mirrored && refusedOnlyLater) {
      // Undone at once, so nothing is left to recover.
      EXPECT_TRUE(fake_.settings->raw(kKey).is_null());
    }
  }
}

TEST_F(MonitorMirrorLeaseTest, RecordDescribesEveryDisplayButTheMasterUntilRestore) {
  fake_.displays->update(kOther, [](auto& d) { d.mirrorOf = kShared; });
  fake_.displays->setMode(kOther, 2);
  auto lease = makeLease();
  ASSERT_TRUE(lease->apply(kShared, kMaster));
  EXPECT_EQ(fake_.settings->raw(kKey), Json::parse(R"([
      {"id": 1, "x": 0, "y": 0, "mirror": 0, "mode": 1},
      {"id": 2, "x": 1920, "y": 0, "mirror": 1, "mode": 2}])"));
  EXPECT_EQ(fake_.displays->bounds(kMaster)->origin.x, 0);
  lease->restore();
  EXPECT_EQ(fake_.displays->mirrorOf(kShared), 0u);
  EXPECT_EQ(fake_.displays->mirrorOf(kOther), kShared);
  EXPECT_TRUE(fake_.settings->raw(kKey).is_null());
}

TEST_F(MonitorMirrorLeaseTest, CreationAppliesARecordLeftByAnEarlierRun) {
  struct Case {
    const char* name;
    const char* record;
    std::int32_t commitRefusal;
    Rect otherBounds;
    DisplayId otherMirror;
    bool kept;
  } cases[] = {
      {"origin, mode and mirror come back",
       R"([{"id": 2, "x": 1920, "y": 0, "mirror": 1, "mode": 1}])",
       0,
       {1920, 0, 1920, 1080},
       kShared,
       false},
      {"a gone mirror master unmirrors instead",
       R"([{"id": 2, "x": 1920, "y": 0, "mirror": 77, "mode": 1}])",
       0,
       {1920, 0, 1920, 1080},
       0,
       false},
      {"an unknown mode is left alone",
       R"([{"id": 2, "x": 10, "y": 20, "mirror": 0, "mode": 55}])",
       0,
       {10, 20, 1280, 720},
       0,
       false},
      {"absent origin means 0, 0", R"([{"id": 2, "mirror": 0}])", 0, {0, 0, 1280, 720}, 0, false},
      {"records without a known id are skipped",
       R"([{"x": 5}, {"id": 4294967296, "x": 5}, {"id": 40, "x": 5}])",
       0,
       {300, 400, 1280, 720},
       kMaster,
       false},
      {"one element that is not integers: all ignored, kept",
       R"([{"id": 2, "x": 1920, "y": 0, "mirror": 0, "mode": 1}, {"id": "2"}])",
       0,
       {300, 400, 1280, 720},
       kMaster,
       true},
      {"a refused commit keeps the record",
       R"([{"id": 2, "x": 1920, "y": 0, "mirror": 0, "mode": 1}])",
       8,
       {300, 400, 1280, 720},
       kMaster,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // What a crashed run left behind: display 2 moved, switched and mirroring the master.
    fake_.displays->update(kOther, [](auto& d) {
      d.bounds.origin.x = 300;
      d.bounds.origin.y = 400;
      d.mirrorOf = kMaster;
    });
    fake_.displays->setMode(kOther, 2);
    fake_.settings->setRaw(kKey, Json::parse(c.record));
    fake_.displays->refuseCommits(c.commitRefusal);
    auto lease = makeLease();
    EXPECT_EQ(fake_.displays->bounds(kOther), c.otherBounds);
    EXPECT_EQ(fake_.displays->mirrorOf(kOther), c.otherMirror);
    EXPECT_EQ(!fake_.settings->raw(kKey).is_null(), c.kept);
    EXPECT_EQ(lease->lastResult(), "Not attempted");
  }
}

}  // namespace
}  // namespace orvel
