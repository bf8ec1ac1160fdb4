#include "host/windows/platform_window_layout_lease.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

constexpr std::int64_t hostProcess = 100;
const Rect source{{0, 0}, {1920, 1080}};
const Rect target{{1920, 0}, {2732, 2048}};

ApplicationWindow window(WindowId id, Rect frame, bool minimized = false,
                         std::int64_t process = 5) {
  return ApplicationWindow{id, "title", process, "App", frame, minimized};
}

class WindowLayoutLeaseTest : public ::testing::Test {
 protected:
  std::optional<Rect> frameOf(WindowId id) { return fake_.windows->frame(id); }

  FakePlatform fake_;
  PlatformWindowLayoutLease lease_{fake_.platform(), hostProcess};
};

TEST_F(WindowLayoutLeaseTest, FitsWindowsProportionallyInsideTheTarget) {
  const struct {
    const char* what;
    Rect original;
    Rect fitted;
  } cases[] = {
      {"centre of the source", {{960, 540}, {800, 600}}, {{3286, 1024}, {800, 600}}},
      {"wider than the target",
       {{0, 100}, {3000, 600}},
       {{1920, 100.0 / 1080 * 2048}, {2692, 600}}},
      {"at the right edge", {{1800, 0}, {800, 2100}}, {{3852, 30}, {800, 1978}}},
      {"above the source's top",
       {{100, -50}, {400, 300}},
       {{1920 + 100.0 / 1920 * 2732, 30}, {400, 300}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.windows->setWindows({window(1, c.original)});
    lease_.record(source);
    EXPECT_TRUE(lease_.fit(target));
    EXPECT_EQ(frameOf(1), c.fitted);
    lease_.restore();
    EXPECT_EQ(frameOf(1), c.original);
  }
}

TEST_F(WindowLayoutLeaseTest, RecordsOnlyVisibleWindowsOnTheSourceThatAreNotTheHosts) {
  fake_.windows->setWindows({
      window(1, {{100, 100}, {800, 600}}),
      window(2, {{100, 100}, {800, 600}}, /*minimized=*/true),
      window(3, {{1920, 0}, {800, 600}}),  // touches the source's right edge only
      window(4, {{100, 100}, {800, 600}}, false, hostProcess),
      window(5, {{-700, 900}, {800, 600}}),
  });
  lease_.record(source);
  std::vector<WindowId> saved;
  for (const auto& s : lease_.saved()) saved.push_back(s.window);
  EXPECT_EQ(saved, (std::vector<WindowId>{1, 5}));

  fake_.permissions->input = false;
  lease_.record(source);
  EXPECT_TRUE(lease_.saved().empty());
}

TEST_F(WindowLayoutLeaseTest, RestoreLeavesWindowsTheUserMovedAndMovesTheRestBack) {
  const Rect original{{960, 540}, {800, 600}};
  const Rect fitted{{3286, 1024}, {800, 600}};
  const struct {
    const char* what;
    Rect userFrame;
    bool movedBack;
  } cases[] = {
      {"untouched", fitted, true},
      {"nudged by 2 points", {{3288, 1022}, {800, 600}}, true},
      {"dragged by 10 points", {{3296, 1024}, {800, 600}}, false},
      {"resized by 3 points", {{3286, 1024}, {803, 600}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.windows->setWindows({window(1, original)});
    lease_.record(source);
    ASSERT_TRUE(lease_.fit(target));
    fake_.windows->move(1, c.userFrame);
    lease_.restore();
    EXPECT_EQ(frameOf(1), c.movedBack ? original : c.userFrame);
    EXPECT_TRUE(lease_.saved().empty());
  }
}

TEST_F(WindowLayoutLeaseTest, FitFailsWhenNoWindowLandsInsideAndRestoreThenMovesNothing) {
  EXPECT_FALSE(lease_.fit(target));  // nothing recorded

  fake_.windows->setWindows(
      {window(1, {{100, 100}, {800, 600}}), window(2, {{300, 300}, {400, 300}})});
  lease_.record(Rect{{0, 0}, {0, 1080}});
  EXPECT_FALSE(lease_.fit(target));  // an empty source

  // The desktop keeps one window where it was and the other goes away while being moved.
  fake_.windows->onSetFrame([&](WindowId id, const Rect&) -> std::optional<Rect> {
    if (id == 2) fake_.windows->close(2);
    return std::nullopt;
  });
  lease_.record(source);
  EXPECT_FALSE(lease_.fit(target));
  const auto requests = fake_.windows->history().size();
  lease_.restore();
  EXPECT_EQ(fake_.windows->history().size(), requests);
  EXPECT_EQ(frameOf(1), (Rect{{100, 100}, {800, 600}}));
}

TEST_F(WindowLayoutLeaseTest, ADesktopThatAnswersLaterIsNotWaitedForAndItsAnswerCounts) {
  const Rect original{{960, 540}, {800, 600}};
  const Rect fitted{{3286, 1024}, {800, 600}};
  fake_.windows->setWindows({window(1, original)});
  fake_.windows->holdFrames(true);
  lease_.record(source);
  EXPECT_TRUE(lease_.fit(target));
  EXPECT_EQ(frameOf(1), original);
  // Restored before the desktop answered: sent back after its move.
  lease_.restore();
  EXPECT_EQ(fake_.windows->settleHeldFrames(), 2u);
  EXPECT_EQ(frameOf(1), original);

  // The desktop settles on a frame of its own (a terminal's whole character cells): untouched
  // since, the window goes back.
  const Rect adjusted{{3286, 1024}, {797, 594}};
  fake_.windows->onSetFrame([&](WindowId, const Rect& asked) -> std::optional<Rect> {
    return asked == fitted ? adjusted : asked;
  });
  lease_.record(source);
  EXPECT_TRUE(lease_.fit(target));
  EXPECT_EQ(fake_.windows->settleHeldFrames(), 1u);
  EXPECT_EQ(frameOf(1), adjusted);
  lease_.restore();
  fake_.windows->settleHeldFrames();
  EXPECT_EQ(frameOf(1), original);
}

TEST_F(WindowLayoutLeaseTest, RecordingAgainPutsBackWhatTheLeaseMoved) {
  const Rect original{{960, 540}, {800, 600}};
  fake_.windows->setWindows({window(1, original)});
  lease_.record(source);
  ASSERT_TRUE(lease_.fit(target));
  lease_.record(target);
  EXPECT_EQ(frameOf(1), original);
  EXPECT_TRUE(lease_.saved().empty());  // back on the source, off the new one
}

}  // namespace
}  // namespace orvel
