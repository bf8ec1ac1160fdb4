// FrameQpControl against a simulated encoder whose frames cost what the model assumes (bits per
// changed macroblock, halved every 6 steps of quantizer), so the control's own rules are what is
// checked: the rate kept, a keyframe's bound and its payback, gentle steps down, a pause and a
// new bit rate.
#include "core/codec/frame_qp_control.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

constexpr int total = 8160;  // 1920x1080
constexpr int fps = 60;
constexpr double share = 12'000'000.0 / fps;

struct Simulated {
  FrameQpControl control{12'000'000, fps};
  double bitsPerBlockAt0;  // the content's cost
  int qp = 0;
  double bits = 0;

  void frame(bool keyframe, int changed, double seconds = 1.0 / fps) {
    qp = control.choose(keyframe, changed, total, seconds);
    bits = bitsPerBlockAt0 * (keyframe ? total : std::max(changed, 1)) / std::exp2(qp / 6.0);
    control.encoded(static_cast<std::int64_t>(bits));
  }
};

TEST(FrameQpControl, KeepsTheRateWhereContentNeedsItAndSpendsLessWhereItDoesNot) {
  struct Case {
    double bitsPerBlockAt0;
    int changed;
    double leastShare;  // of the rate, over the last 5 seconds
    double mostShare;
  };
  const Case cases[] = {
      {3200, 2000, 0.85, 1.02},  // costly motion: needs a coarser quantizer to fit
      {50, 300, 0.0, 0.10},      // a blinking cursor: the finest quantizer, far below the rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitsPerBlockAt0);
    Simulated stream{.bitsPerBlockAt0 = c.bitsPerBlockAt0};
    stream.frame(true, total);
    double spent = 0;
    for (int frame = 1; frame < 10 * fps; ++frame) {
      stream.frame(false, c.changed);
      EXPECT_LE(stream.bits, 3 * share) << frame;
      if (frame >= 5 * fps) spent += stream.bits;
    }
    EXPECT_GE(spent, c.leastShare * 5 * 12e6);
    EXPECT_LE(spent, c.mostShare * 5 * 12e6);
  }
}

TEST(FrameQpControl, AKeyframeTakesAtMostEightSharesAndTheFramesAfterItPayItBack) {
  Simulated stream{.bitsPerBlockAt0 = 3200};
  stream.frame(true, total);
  for (int frame = 0; frame < fps; ++frame) stream.frame(false, 2000);
  const int steady = stream.qp;
  stream.frame(true, total);
  EXPECT_LE(stream.bits, 8 * share * 1.2);
  EXPECT_GT(stream.bits, 4 * share) << "a keyframe is not starved to one frame's share";
  stream.frame(false, 2000);
  EXPECT_GT(stream.qp, steady + 3) << "the next frame pays for it";
  for (int frame = 0; frame < fps / 2; ++frame) stream.frame(false, 2000);
  EXPECT_NEAR(stream.qp, steady, 1);
}

TEST(FrameQpControl, StepsDownGentlyUpAtOnceAndFollowsPausesAndNewRates) {
  Simulated stream{.bitsPerBlockAt0 = 3200};
  stream.frame(true, total);
  for (int frame = 0; frame < fps; ++frame) stream.frame(false, 2000);
  const int steady = stream.qp;

  // Far less changes: the quantizer comes down at most 3 steps a frame.
  int before = stream.qp;
  for (int frame = 0; frame < 5; ++frame) {
    stream.frame(false, 20);
    EXPECT_GE(stream.qp, before - 3);
    before = stream.qp;
  }
  EXPECT_LE(stream.qp, steady - 9);
  // Then the whole screen changes: up at once, so that the frame still fits about two shares.
  stream.frame(false, total);
  EXPECT_LE(stream.bits, 2 * share * 1.2);

  // A second's pause clears any debt; a halved rate settles about 6 steps coarser.
  stream.frame(false, 2000, 1.0);
  EXPECT_NEAR(stream.control.debt(), stream.bits, 1);
  for (int frame = 0; frame < fps; ++frame) stream.frame(false, 2000);
  EXPECT_NEAR(stream.qp, steady, 1);
  stream.control.setBitRate(6'000'000);
  for (int frame = 0; frame < fps; ++frame) stream.frame(false, 2000);
  EXPECT_NEAR(stream.qp, steady + 6, 1);
}

}  // namespace
}  // namespace orvel
