#include "core/media/media_feedback.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvel {
namespace {

TEST(MediaFeedback, IsValidOnlyWithinItsRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto with = [](std::optional<double> rtt, double loss, double queue, double assembly) {
    MediaFeedback f(loss, queue, assembly);
    f.mediaRTTMS = rtt;
    return f;
  };
  const struct {
    const char* what;
    MediaFeedback feedback;
    bool valid;
  } cases[] = {
      {"all zero", with(std::nullopt, 0, 0, 0), true},
      {"all at their maximum", with(10'000, 1, 10'000, 10'000), true},
      {"loss 1.5", with(std::nullopt, 1.5, 0, 0), false},
      {"negative loss", with(std::nullopt, -0.01, 0, 0), false},
      {"negative decode queue", with(std::nullopt, 0, -1, 0), false},
      {"round trip of 20 s", with(20'000, 0, 0, 0), false},
      {"negative round trip", with(-1, 0, 0, 0), false},
      {"assembly over 10 s", with(std::nullopt, 0, 0, 10'000.5), false},
      {"NaN loss", with(std::nullopt, nan, 0, 0), false},
      {"infinite decode queue", with(std::nullopt, 0, inf, 0), false},
      {"NaN round trip", with(nan, 0, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.feedback.isValid(), c.valid);
  }
}

TEST(MediaFeedback, LeavesAnAbsentRoundTripOutOfTheJson) {
  const MediaFeedback without(0.25, 12.5, 3);
  const Json j = without.toJson();
  EXPECT_FALSE(j.contains("mediaRTTMS"));
  EXPECT_EQ(j.size(), 3u);
  EXPECT_EQ(json::decode<MediaFeedback>(json::encode(without)), without);

  MediaFeedback with = without;
  with.mediaRTTMS = 41.5;
  EXPECT_EQ(with.toJson().at("mediaRTTMS"), 41.5);
  EXPECT_EQ(json::decode<MediaFeedback>(json::encode(with)), with);
}

TEST(MediaFeedback, DecodingNeedsTheThreeRequiredKeys) {
  const MediaFeedback decoded = json::decode<MediaFeedback>(
      bytesOf(R"({"assemblyMS":2,"decodeQueueMS":1,"lossFraction":0,"extra":true})"));
  EXPECT_EQ(decoded, MediaFeedback(0, 1, 2));
  for (const char* text :
       {R"({"decodeQueueMS":1,"assemblyMS":2})", R"({"lossFraction":0,"assemblyMS":2})",
        R"({"lossFraction":0,"decodeQueueMS":1})",
        R"({"lossFraction":"0","decodeQueueMS":1,"assemblyMS":2})",
        R"({"lossFraction":0,"decodeQueueMS":1,"assemblyMS":2,"mediaRTTMS":"x"})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(json::decode<MediaFeedback>(bytesOf(text)), JsonError);
  }
}

}  // namespace
}  // namespace orvel
