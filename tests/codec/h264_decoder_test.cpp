// The decoder's rules on streams from the real encoder: waiting for a keyframe after a gap, a
// parameter-set change, an error or a recovery request; the size limit; the frame timings.
#include "core/codec/h264_decoder.hpp"

#include <gtest/gtest.h>

#include "core/protocol/orvel_error.hpp"
#include "tests/codec/encoded_stream.hpp"
#include "tests/support/expect_error.hpp"

namespace orvel {

namespace {

constexpr int kRequestedKeyframe = 6;

std::vector<VideoPacket> encodeStream(int width, int height, int frames, int keyframeAt = -1) {
  H264EncoderParameters parameters;
  parameters.width = width;
  parameters.height = height;
  EncodedStream stream(parameters);
  const TestPattern pattern(width, height, TestPattern::Content::fullMotion);
  for (int i = 0; i < frames; ++i) {
    if (i == keyframeAt) stream.encoder->requestKeyframe();
    if (!stream.encodePattern(pattern, width, height, i, i + 1)) return {};
  }
  return stream.packets();
}

class H264DecoderRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    streamA = encodeStream(96, 64, 10, kRequestedKeyframe);
    streamB = encodeStream(128, 64, 2);
  }

  void SetUp() override {
    ASSERT_EQ(streamA.size(), 10u);
    ASSERT_EQ(streamB.size(), 2u);
    ASSERT_TRUE(streamA[0].isKeyframe && streamA[kRequestedKeyframe].isKeyframe);
    ASSERT_FALSE(streamA[1].isKeyframe || streamB[1].isKeyframe);
    decoder.onFrame = [this](const PixelFrame& frame) { frames.push_back(frame); };
    decoder.onKeyframeNeeded = [this] { ++keyframeRequests; };
  }

  void decode(const VideoPacket& packet, std::uint64_t arrival = 0) {
    decoder.decode(packet, arrival);
  }

  static inline std::vector<VideoPacket> streamA;
  static inline std::vector<VideoPacket> streamB;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(10'000'000'000);
  H264Decoder decoder{clock};
  std::vector<PixelFrame> frames;
  int keyframeRequests = 0;
};

TEST_F(H264DecoderRules, DropsPacketsUntilAKeyframeAtTheStartAndAfterAnyGap) {
  struct Case {
    const char* name;
    std::vector<int> order;  // indices into stream A
    std::size_t decoded;
    int requests;
  };
  const Case cases[] = {
      {"in order", {0, 1, 2, 3}, 4, 0},
      {"starts with a delta frame", {1, 0, 1, 2}, 3, 1},
      {"gap then delta frames", {0, 1, 3, 4}, 2, 2},
      {"gap then the keyframe", {0, 1, kRequestedKeyframe, kRequestedKeyframe + 1}, 4, 0},
      {"repeated packet", {0, 1, 1, 2}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder.reset();
    frames.clear();
    keyframeRequests = 0;
    for (int index : c.order) decode(streamA[index]);
    EXPECT_EQ(frames.size(), c.decoded);
    EXPECT_EQ(keyframeRequests, c.requests);
    for (const auto& frame : frames) {
      EXPECT_EQ(frame.buffer->width(), 96);
      EXPECT_EQ(frame.buffer->height(), 64);
    }
  }
}

TEST_F(H264DecoderRules, NewParameterSetsNeedAKeyframeWhichRebuildsTheSession) {
  decode(streamA[0]);
  decode(streamA[1]);
  decode(streamB[1]);  // next sequence number, other SPS, delta frame
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(keyframeRequests, 1);
  decode(streamB[0]);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.back().buffer->width(), 128);
  decode(streamB[1]);
  EXPECT_EQ(frames.size(), 4u);
  EXPECT_EQ(keyframeRequests, 1);
}

TEST_F(H264DecoderRules, RecoveryRequestAndResetMakeItWaitForTheNextKeyframe) {
  for (const bool recover : {true, false}) {
    SCOPED_TRACE(recover ? "requestRecovery" : "reset");
    decoder.reset();
    frames.clear();
    keyframeRequests = 0;
    decode(streamA[0]);
    if (recover)
      decoder.requestRecovery();
    else
      decoder.reset();
    EXPECT_EQ(keyframeRequests, recover ? 1 : 0);
    decode(streamA[1]);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(keyframeRequests, recover ? 2 : 1);
    decode(streamA[kRequestedKeyframe]);
    EXPECT_EQ(frames.size(), 2u);
  }
}

TEST_F(H264DecoderRules, DecodeErrorFailsWithCodecAndWaitsForAKeyframe) {
  struct Case {
    const char* name;
    int index;
    void (*spoil)(VideoPacket&);
  };
  const Case cases[] = {
      {"unit length past the end", 1, [](VideoPacket& p) { p.avcc[1] = 0x7F; }},
      {"SPS that does not parse", 0,
       [](VideoPacket& p) { std::fill(p.sps.begin() + 1, p.sps.end(), 0xFF); }},
      {"PPS of another type", 0, [](VideoPacket& p) { p.pps[0] = 0x65; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder.reset();
    frames.clear();
    if (c.index > 0)
      for (int i = 0; i < c.index; ++i) decode(streamA[i]);
    keyframeRequests = 0;
    VideoPacket spoiled = streamA[c.index];
    c.spoil(spoiled);
    EXPECT_TRUE(testing::throwsOrvelError([&] { decode(spoiled); }, OrvelError::Case::codec));
    EXPECT_TRUE(decoder.waitingForKeyframe());
    const std::size_t before = frames.size();
    decode(streamA[c.index + 1]);
    EXPECT_EQ(frames.size(), before) << "a delta frame after the error is dropped";
    EXPECT_GE(keyframeRequests, 1);
    decode(streamA[kRequestedKeyframe]);
    EXPECT_EQ(frames.size(), before + 1);
  }
}

TEST_F(H264DecoderRules, RefusesPicturesBeyond3840By2160) {
  struct Case {
    int width;
    int height;
    bool accepted;
  };
  for (const Case c : {Case{3840, 16, true}, Case{3842, 16, false}, Case{16, 2160, true},
                       Case{16, 2162, false}, Case{4096, 2160, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto stream = encodeStream(c.width, c.height, 1);
    ASSERT_EQ(stream.size(), 1u);
    decoder.reset();
    frames.clear();
    if (c.accepted) {
      decode(stream[0]);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].buffer->width(), c.width);
      EXPECT_EQ(frames[0].buffer->height(), c.height);
    } else {
      EXPECT_TRUE(
          testing::throwsOrvelError([&] { decode(stream[0]); }, OrvelError::oversizedMessage()));
      EXPECT_TRUE(frames.empty());
    }
  }
}

TEST_F(H264DecoderRules, FrameCarriesCaptureTimeFinishTimeAndQueueDelay) {
  struct Case {
    const char* name;
    std::uint64_t arrival;
    double queueDelay;
  };
  const std::uint64_t now = clock->monotonicNanos();
  const Case cases[] = {
      {"arrived 3 ms before", now - 3'000'000, 3.0},
      {"arrival unknown", 0, 0.0},
      {"arrival after submission", now + 1'000'000, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder.reset();
    frames.clear();
    decode(streamA[0], c.arrival);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].queueDelayMilliseconds, c.queueDelay);
    EXPECT_EQ(frames[0].hostCaptureNanos, streamA[0].captureTime);
    EXPECT_EQ(frames[0].decodeFinishedNanos, now);
    EXPECT_DOUBLE_EQ(frames[0].decodeMilliseconds, 0.0);
  }
}

}  // namespace
}  // namespace orvel
