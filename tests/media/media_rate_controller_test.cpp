#include "core/media/media_rate_controller.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

const MediaFeedback kClean(0, 0, 0);
const MediaFeedback kLossy(0.02, 0, 0);

struct Step {
  MediaFeedback feedback;
  std::int64_t frameRate;
  std::int64_t bitrate;  // expected afterwards
};

TEST(MediaRateController, CutsOnCongestionAndClimbsAfterThreeCleanReports) {
  // clang-format off
  const struct {
    const char* what;
    std::int64_t start;
    std::vector<Step> steps;
  } cases[] = {
      {"loss cuts a fifth", 12'000'000, {{kLossy, 60, 9'600'000}, {kLossy, 60, 7'680'000}}},
      {"below 2.5 Mbit/s a cut lands on the floor", 2'400'000, {{kLossy, 60, 2'000'000},
                                                                 {kLossy, 60, 2'000'000}}},
      {"at exactly 2.5 Mbit/s a fifth off", 2'500'000, {{kLossy, 60, 2'000'000}}},
      {"three clean reports add half a megabit", 9'600'000,
       {{kClean, 60, 9'600'000}, {kClean, 60, 9'600'000}, {kClean, 60, 10'100'000},
        {kClean, 60, 10'100'000}}},
      {"congestion restarts the clean count", 9'600'000,
       {{kClean, 60, 9'600'000}, {kClean, 60, 9'600'000}, {kLossy, 60, 7'680'000},
        {kClean, 60, 7'680'000}, {kClean, 60, 7'680'000}, {kClean, 60, 8'180'000}}},
      {"never above 12 Mbit/s", 11'800'000,
       {{kClean, 60, 11'800'000}, {kClean, 60, 11'800'000}, {kClean, 60, 12'000'000},
        {kClean, 60, 12'000'000}, {kClean, 60, 12'000'000}, {kClean, 60, 12'000'000}}},
      {"a decode queue over one frame interval is congestion", 10'000'000,
       {{MediaFeedback(0, 16, 0), 60, 10'000'000}, {MediaFeedback(0, 17, 0), 60, 8'000'000}}},
      {"a frame rate of 0 allows a full second of queue", 10'000'000,
       {{MediaFeedback(0, 1'000, 0), 0, 10'000'000}, {MediaFeedback(0, 1'000.5, 0), 0, 8'000'000}}},
      {"assembly over 30 ms is congestion", 10'000'000,
       {{MediaFeedback(0, 0, 30), 60, 10'000'000}, {MediaFeedback(0, 0, 30.5), 60, 8'000'000}}},
      {"exactly 1 % loss is clean", 10'000'000,
       {{MediaFeedback(0.01, 0, 0), 60, 10'000'000}, {MediaFeedback(0.0101, 0, 0), 60, 8'000'000}}},
      // Invalid reports neither cut nor count: the third valid clean one still climbs.
      {"invalid feedback changes nothing", 9'600'000,
       {{kClean, 60, 9'600'000}, {MediaFeedback(1.5, 0, 0), 60, 9'600'000},
        {MediaFeedback(0, -1, 0), 60, 9'600'000}, {kClean, 60, 9'600'000},
        {[] { MediaFeedback f(0, 0, 0); f.mediaRTTMS = 20'000; return f; }(), 60, 9'600'000},
        {kClean, 60, 10'100'000}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MediaRateController controller(c.start);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(++n);
      EXPECT_EQ(controller.update(step.feedback, step.frameRate), step.bitrate);
      EXPECT_EQ(controller.bitrate(), step.bitrate);
    }
  }
}

TEST(MediaRateController, IgnoresTheRoundTripTime) {
  MediaRateController controller;
  MediaFeedback slow(0, 0, 0);
  slow.mediaRTTMS = 9'000;
  EXPECT_EQ(controller.update(slow, 60), 12'000'000);
  EXPECT_EQ(controller.healthy(), 1);
}

}  // namespace
}  // namespace orvel
