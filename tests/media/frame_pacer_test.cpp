#include "core/media/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace orvel {
namespace {

constexpr std::uint64_t kMS = 1'000'000;

TEST(FramePacer, StartsAtTheSmallestOfRequestLimitAndOneHundredTwenty) {
  const struct {
    int requested, limit, expected;
  } cases[] = {{240, 60, 60}, {30, 60, 30}, {500, 500, 120}, {0, 60, 1}, {60, 0, 1}, {-5, -5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested) + ", " + std::to_string(c.limit));
    const FramePacer pacer(c.requested, c.limit);
    EXPECT_EQ(pacer.ceiling(), c.expected);
    EXPECT_EQ(pacer.currentTarget(), c.expected);
  }
}

TEST(FramePacer, AdmitsOnTheFrameGridWithEightPercentSlack) {
  // At 60 fps the interval is 16.67 ms; a frame may come up to 1.33 ms early.
  const struct {
    const char* what;
    std::vector<std::pair<double, bool>> frames;  // arrival in ms, admitted
  } cases[] = {
      {"16 ms after an admitted frame is in time", {{0, true}, {16, true}}},
      {"14 ms after is too early", {{0, true}, {14, false}, {15.2, false}, {15.4, true}}},
      {"skipping keeps the grid",
       {{0, true}, {10, false}, {16.67, true}, {32.1, true}, {40, false}}},
      {"late frames stay on the grid",
       {{0, true}, {30, true}, {31, false}, {32.1, true}, {45, false}, {48.7, true}}},
      {"under two intervals behind, the grid catches up",
       {{0, true}, {16.67, true}, {66, true}, {67, true}}},
      {"over two intervals behind, the grid restarts",
       {{0, true}, {56.7, true}, {70, false}, {72.1, true}}},
      {"a long pause restarts the grid",
       {{0, true}, {16.67, true}, {133.34, true}, {140, false}, {148.7, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FramePacer pacer(60, 60);
    for (const auto& [atMS, admitted] : c.frames) {
      SCOPED_TRACE(atMS);
      EXPECT_EQ(pacer.admit(1'000 * kMS + static_cast<std::uint64_t>(atMS * kMS), true), admitted);
    }
  }
}

TEST(FramePacer, RefusesEveryFrameWhenDisabledWithoutMovingTheGrid) {
  FramePacer pacer(60, 60);
  EXPECT_FALSE(pacer.admit(0, false));
  EXPECT_TRUE(pacer.admit(1 * kMS, true));
  EXPECT_FALSE(pacer.admit(17 * kMS, false));
  EXPECT_TRUE(pacer.admit(18 * kMS, true));
}

// Feeds one full window whose 24th-smallest sample is p (the six above it are larger).
void window(FramePacer& pacer, double p) {
  for (int i = 0; i < 24; ++i) pacer.recordServiceTime(p);
  for (int i = 0; i < 6; ++i) pacer.recordServiceTime(std::min(p * 2 + 1, 10'000.0));
}

struct WindowCase {
  const char* what;
  int ceiling;
  std::vector<std::pair<double, int>> windows;  // 80th-percentile ms, target afterwards
};

class FramePacerWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(FramePacerWindows, MovesTheTargetOnlyAfterConsecutiveWindowsAgree) {
  const WindowCase& c = GetParam();
  FramePacer pacer(c.ceiling, c.ceiling);
  int n = 0;
  for (const auto& [p, target] : c.windows) {
    SCOPED_TRACE("window " + std::to_string(++n) + " with p = " + std::to_string(p));
    window(pacer, p);
    EXPECT_EQ(pacer.currentTarget(), target);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, FramePacerWindows,
    ::testing::Values(
        // 20 ms gives capacity 47, under 90 % of 60: the second such window drops to 47; then
        // 10 ms (capacity 95, bounded by the ceiling 60) grows by 5 after three windows.
        WindowCase{"overload then recovery", 60, {{20, 60}, {20, 47}, {10, 47}, {10, 47}, {10, 52}}},
        WindowCase{"a window within 90 % breaks an overload run",
                   60, {{20, 60}, {10, 60}, {20, 60}, {20, 47}}},
        WindowCase{"a window at the target breaks a healthy run",
                   60, {{20, 60}, {20, 47}, {10, 47}, {10, 47}, {20, 47}, {10, 47}, {10, 47},
                        {10, 52}}},
        // At 55 fps, 15.8 ms (capacity 60) is within 115 % and below the ceiling; at 31 fps so is
        // 27 ms (capacity 35). Either window restarts both the overload and the healthy count.
        WindowCase{"too little headroom resets both counts",
                   120, {{17.3, 120}, {17.3, 55}, {30, 55}, {15.8, 55}, {30, 55}, {30, 31},
                         {0, 31}, {0, 31}, {27, 31}, {0, 31}, {0, 31}, {0, 36}}},
        // At 55 fps, capacity 63 is still within 115 %; capacity 64 is not.
        WindowCase{"headroom over 115 percent counts as healthy",
                   120, {{17.3, 120}, {17.3, 55}, {14.8, 55}, {14.8, 55}, {15.1, 55}, {14.8, 55},
                         {14.8, 55}, {14.8, 60}}},
        WindowCase{"steps are a tenth of the target from 50 fps",
                   120, {{9.5, 120}, {9.5, 100}, {0, 100}, {0, 100}, {0, 110}, {0, 110}, {0, 110},
                         {0, 120}}},
        WindowCase{"never below 15 fps", 60, {{10'000, 60}, {10'000, 15}, {10'000, 15}}},
        WindowCase{"never below a ceiling under 15",
                   10, {{10'000, 10}, {10'000, 10}, {10'000, 10}, {10'000, 10}}},
        WindowCase{"a zero service time counts as the ceiling",
                   60, {{20, 60}, {20, 47}, {0, 47}, {0, 47}, {0, 52}}}),
    [](const ::testing::TestParamInfo<WindowCase>& param) {
      std::string name;
      bool upper = true;
      for (const char ch : std::string_view(param.param.what)) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          upper = true;
        } else {
          name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
          upper = false;
        }
      }
      return name;
    });
// clang-format on

TEST(FramePacer, IgnoresImpossibleServiceTimes) {
  FramePacer pacer(60, 60);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // If any of these counted, the 66 calls would close two windows and drop the target to 47.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 29; ++i) pacer.recordServiceTime(20);
    for (const double bad : {12'000.0, 10'000.001, -1.0, nan, inf, -inf})
      pacer.recordServiceTime(bad);
  }
  EXPECT_EQ(pacer.currentTarget(), 60);
  pacer.recordServiceTime(20);
  pacer.recordServiceTime(20);
  EXPECT_EQ(pacer.currentTarget(), 47);
}

TEST(FramePacer, AdmitsAtOnceAfterTheTargetMoves) {
  FramePacer pacer(60, 60);
  EXPECT_TRUE(pacer.admit(0, true));
  EXPECT_FALSE(pacer.admit(1 * kMS, true));
  window(pacer, 20);
  EXPECT_FALSE(pacer.admit(2 * kMS, true));  // first overloaded window: no change yet
  window(pacer, 20);
  EXPECT_TRUE(pacer.admit(3 * kMS, true));  // target 47: the grid starts again
  EXPECT_FALSE(pacer.admit(4 * kMS, true));
}

}  // namespace
}  // namespace orvel
