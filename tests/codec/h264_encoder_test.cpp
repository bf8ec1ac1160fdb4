// The encoder's rules against a scripted session: admission, forced keyframes, numbering,
// dropped and failed outputs, error texts, bit-rate clamping and the session's lifecycle.
#include "core/codec/h264_encoder.hpp"

#include <gtest/gtest.h>

#include "core/protocol/orvel_error.hpp"
#include "tests/codec/fake_encoder_backend.hpp"
#include "tests/support/expect_error.hpp"

namespace orvel {

namespace {

using namespace std::chrono_literals;
using Key = EncoderPropertyKey;

class H264EncoderRules : public ::testing::Test {
 protected:
  std::shared_ptr<FakeEncoderBackend> backend = std::make_shared<FakeEncoderBackend>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<const PixelBuffer> picture = std::make_shared<PixelBuffer>(64, 64);
  std::shared_ptr<H264Encoder> encoder;

  std::vector<VideoPacket> packets;
  std::vector<double> encodeMilliseconds;
  int drops = 0;
  std::vector<std::string> errors;

  static H264EncoderParameters parameters() {
    H264EncoderParameters p;
    p.width = 64;
    p.height = 64;
    return p;
  }

  void create(const H264EncoderParameters& p = parameters()) {
    encoder = H264Encoder::create(p, backend, clock);
    encoder->onPacket = [this](VideoPacket packet, double ms) {
      packets.push_back(std::move(packet));
      encodeMilliseconds.push_back(ms);
    };
    encoder->onFrameDropped = [this] { ++drops; };
    encoder->onError = [this](const std::string& message) { errors.push_back(message); };
  }

  bool encode(std::uint64_t captureTime = 1) { return encoder->encode(picture, 0ns, captureTime); }
  bool lastFrameForced() const { return backend->submitted.back().forceKeyframe; }
  // Encodes one frame and completes it with the given output; returns whether it was forced.
  bool encodeAndDeliver(std::int32_t status, std::uint32_t flags,
                        std::optional<EncodedSample> sample) {
    EXPECT_TRUE(encode());
    const bool forced = lastFrameForced();
    backend->deliver(status, flags, std::move(sample));
    return forced;
  }
};

TEST_F(H264EncoderRules, CreationSetsTheSpecificationAndSevenPropertiesInOrder) {
  struct Case {
    int frameRate;
    int frameDelay;
    bool lowLatency;
    std::int64_t keyInterval;
    std::int64_t delayCount;
  };
  for (const Case c :
       {Case{60, 1, true, 120, 1}, Case{30, 0, false, 60, 0}, Case{24, 3, false, 48, 1}}) {
    SCOPED_TRACE(c.frameRate);
    backend = std::make_shared<FakeEncoderBackend>();
    auto p = parameters();
    p.frameRate = c.frameRate;
    p.frameDelay = c.frameDelay;
    p.lowLatencyRateControl = c.lowLatency;
    p.bitRate = 8'000'000;
    create(p);
    ASSERT_TRUE(backend->specification);
    EXPECT_TRUE(backend->specification->requireHardwareAcceleratedVideoEncoder);
    EXPECT_EQ(backend->specification->enableLowLatencyRateControl, c.lowLatency);
    const std::vector<std::pair<Key, EncoderValue>> expected{
        {Key::realTime, true},
        {Key::allowFrameReordering, false},
        {Key::profileLevel, std::string("H264_High_AutoLevel")},
        {Key::averageBitRate, std::int64_t{8'000'000}},
        {Key::expectedFrameRate, std::int64_t{c.frameRate}},
        {Key::maxKeyFrameInterval, c.keyInterval},
        {Key::maxFrameDelayCount, c.delayCount},
    };
    EXPECT_EQ(backend->properties, expected);
    EXPECT_EQ(backend->calls, std::vector<std::string>{"prepare"});
  }
}

struct RefusedProperty {
  Key key;
  std::int32_t status;
  const char* error;  // nullptr: creation succeeds
};

void PrintTo(const RefusedProperty& c, std::ostream* out) {
  *out << encoderPropertyName(c.key) << " refused with " << c.status;
}

class H264EncoderRefusedProperty : public H264EncoderRules,
                                   public ::testing::WithParamInterface<RefusedProperty> {};

TEST_P(H264EncoderRefusedProperty,
       FailsCreationWithTheKeyAndStatusUnlessOnlyFrameDelayIsUnsupported) {
  const auto& c = GetParam();
  backend->refusedProperties[c.key] = c.status;
  if (!c.error) {
    create();
    EXPECT_TRUE(encode());
    return;
  }
  EXPECT_TRUE(testing::throwsOrvelError([&] { create(); }, OrvelError::permission(c.error)));
  EXPECT_EQ(backend->calls, std::vector<std::string>{"invalidate"});
  EXPECT_EQ(backend->properties.back().first, c.key);  // nothing set after the refusal
}

INSTANTIATE_TEST_SUITE_P(
    Properties, H264EncoderRefusedProperty,
    ::testing::Values(
        RefusedProperty{Key::realTime, -12900, "Encoder property RealTime: -12900"},
        RefusedProperty{Key::profileLevel, -12902, "Encoder property ProfileLevel: -12902"},
        RefusedProperty{Key::averageBitRate, -1, "Encoder property AverageBitRate: -1"},
        RefusedProperty{Key::maxFrameDelayCount, -12902,
                        "Encoder property MaxFrameDelayCount: -12902"},
        RefusedProperty{Key::maxFrameDelayCount, -12900, nullptr}),
    [](const auto& param) {
      return std::string(encoderPropertyName(param.param.key)) + "_" +
             std::to_string(-param.param.status);
    });

TEST_F(H264EncoderRules, SessionAndPrepareFailuresCarryTheStatus) {
  struct Case {
    const char* name;
    std::int32_t createStatus;
    bool withoutSession;
    std::int32_t prepareStatus;
    std::int32_t expected;
  };
  for (const Case c :
       {Case{"create refused", -12902, false, 0, -12902}, Case{"no session", 0, true, 0, 0},
        Case{"prepare refused", 0, false, -12903, -12903}}) {
    SCOPED_TRACE(c.name);
    backend = std::make_shared<FakeEncoderBackend>();
    backend->createStatus = c.createStatus;
    backend->createWithoutSession = c.withoutSession;
    backend->prepareStatus = c.prepareStatus;
    EXPECT_TRUE(testing::throwsOrvelError([&] { create(); }, OrvelError::codec(c.expected)));
  }
}

TEST_F(H264EncoderRules, SpeedPreferenceIsAppliedToleratedOrFatal) {
  struct Case {
    const char* name;
    bool prioritize;
    std::int32_t status;
    bool created;
    bool hintApplied;
  };
  for (const Case c :
       {Case{"not asked", false, 0, true, false}, Case{"accepted", true, 0, true, true},
        Case{"unsupported", true, -12900, true, false},
        Case{"refused", true, -12902, false, false}}) {
    SCOPED_TRACE(c.name);
    backend = std::make_shared<FakeEncoderBackend>();
    backend->refusedProperties[Key::prioritizeEncodingSpeedOverQuality] = c.status;
    auto p = parameters();
    p.prioritizeSpeed = c.prioritize;
    if (!c.created) {
      EXPECT_TRUE(testing::throwsOrvelError(
          [&] { create(p); }, OrvelError::permission("Encoder speed preference: -12902")));
      EXPECT_EQ(backend->calls, std::vector<std::string>{"invalidate"});
      continue;
    }
    create(p);
    EXPECT_EQ(encoder->encodingSpeedHintApplied(), c.hintApplied);
    EXPECT_EQ(backend->lastValueOf(Key::prioritizeEncodingSpeedOverQuality).has_value(),
              c.prioritize);
  }
}

TEST_F(H264EncoderRules, FirstAdmittedFrameIsAForcedKeyframeAndLaterOnesOnlyOnRequest) {
  create();
  EXPECT_TRUE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true)));
  EXPECT_FALSE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(false)));
  encoder->requestKeyframe();
  EXPECT_TRUE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true)));
  EXPECT_FALSE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(false)));
}

TEST_F(H264EncoderRules, AdmitsAtMostTheFramesInFlightLimitAndRefusesWithoutSideEffects) {
  struct Case {
    int requested;
    int limit;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 2}}) {
    SCOPED_TRACE(c.requested);
    backend = std::make_shared<FakeEncoderBackend>();
    auto p = parameters();
    p.framesInFlight = c.requested;
    create(p);
    EXPECT_EQ(encoder->maximumFramesInFlight(), c.limit);
    for (int i = 0; i < c.limit; ++i) EXPECT_TRUE(encode());
    EXPECT_FALSE(encode());
    EXPECT_EQ(backend->submitted.size(), static_cast<std::size_t>(c.limit));
    backend->deliverPacket();
    EXPECT_TRUE(encode());
    EXPECT_FALSE(lastFrameForced()) << "a refused frame must not request a keyframe";
  }
}

TEST_F(H264EncoderRules, RefusedSubmissionGivesTheFrameBackAndForcesTheNextKeyframe) {
  create();
  EXPECT_TRUE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true)));
  backend->encodeStatus = -12911;
  EXPECT_FALSE(encode());
  EXPECT_EQ(errors, std::vector<std::string>{"Encode: -12911"});
  backend->encodeStatus = 0;
  EXPECT_TRUE(encode()) << "the refused frame is no longer in flight";
  EXPECT_TRUE(lastFrameForced());
}

TEST_F(H264EncoderRules, DroppedOutputForcesAKeyframeOnlyBeforeTheFirstPacket) {
  create();
  EXPECT_TRUE(encodeAndDeliver(0, frameDroppedFlag, FakeEncoderBackend::sample(true)));
  EXPECT_TRUE(encodeAndDeliver(0, 0, std::nullopt)) << "no sample counts as dropped too";
  EXPECT_TRUE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true)));
  EXPECT_FALSE(encodeAndDeliver(0, frameDroppedFlag, std::nullopt));
  EXPECT_FALSE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(false)));
  EXPECT_EQ(drops, 3);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(packets.size(), 2u);
}

TEST_F(H264EncoderRules, PacketsAreNumberedFromOneWithoutGapsForDroppedOrFailedOutputs) {
  create();
  encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true));
  encodeAndDeliver(0, frameDroppedFlag, std::nullopt);
  const bool forcedBeforeError = encodeAndDeliver(-12902, 0, std::nullopt);
  const bool forcedAfterError = encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true));
  encodeAndDeliver(0, 0, FakeEncoderBackend::sample(false));
  EXPECT_FALSE(forcedBeforeError);
  EXPECT_TRUE(forcedAfterError);
  std::vector<std::uint64_t> numbers;
  for (const auto& packet : packets) numbers.push_back(packet.sequence);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(errors, std::vector<std::string>{"Encoder callback: -12902"});
}

TEST_F(H264EncoderRules, PacketCarriesCaptureTimeParameterSetsPayloadAndEncodeTime) {
  create();
  clock->set(5'000'000'000);
  ASSERT_TRUE(encode(4'242'000'000));
  EXPECT_EQ(backend->submitted.back().context->timestamp, 4'242'000'000u);
  EXPECT_EQ(backend->submitted.back().context->submitted, 5'000'000'000u);
  clock->advance(3'500us);
  backend->deliverPacket(true);
  ASSERT_EQ(packets.size(), 1u);
  const auto expected = FakeEncoderBackend::sample(true);
  EXPECT_EQ(packets[0].captureTime, 4'242'000'000u);
  EXPECT_EQ(packets[0].sps, (*expected.parameterSets)[0]);
  EXPECT_EQ(packets[0].pps, (*expected.parameterSets)[1]);
  EXPECT_EQ(packets[0].avcc, *expected.data);
  EXPECT_DOUBLE_EQ(encodeMilliseconds[0], 3.5);
}

TEST_F(H264EncoderRules, KeyframeFlagComesFromABoolNotSyncInTheFirstAttachment) {
  struct Case {
    const char* name;
    std::vector<SampleAttachments> attachments;
    bool keyframe;
  };
  const std::string notSync(notSyncAttachment);
  const Case cases[] = {
      {"no attachments", {}, true},
      {"not sync false", {{{notSync, EncoderValue(false)}}}, true},
      {"not sync true", {{{notSync, EncoderValue(true)}}}, false},
      {"key absent", {{{"DependsOnOthers", EncoderValue(true)}}}, true},
      {"not a Bool", {{{notSync, EncoderValue(std::int64_t{1})}}}, true},
      {"only the first counts", {{}, {{notSync, EncoderValue(true)}}}, true},
  };
  create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sample = FakeEncoderBackend::sample(true);
    sample.attachments = c.attachments;
    encodeAndDeliver(0, 0, std::move(sample));
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().isKeyframe, c.keyframe);
  }
}

TEST_F(H264EncoderRules, UnusableSampleReportsItsErrorAndForcesTheNextKeyframe) {
  struct Case {
    const char* name;
    void (*spoil)(EncodedSample&);
    std::string error;
  };
  const Case cases[] = {
      {"data not ready", [](EncodedSample& s) { s.dataReady = false; }, "Invalid ORVEL message"},
      {"no format", [](EncodedSample& s) { s.parameterSets.reset(); }, "Invalid ORVEL message"},
      {"no data buffer", [](EncodedSample& s) { s.data.reset(); }, "Invalid ORVEL message"},
      {"no PPS", [](EncodedSample& s) { s.parameterSets->pop_back(); },
       "VideoToolbox error -12710"},
      {"empty SPS", [](EncodedSample& s) { s.parameterSets->front().clear(); },
       "VideoToolbox error 0"},
  };
  create();
  encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    auto sample = FakeEncoderBackend::sample(false);
    c.spoil(sample);
    EXPECT_FALSE(encodeAndDeliver(0, 0, std::move(sample)));
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(encodeAndDeliver(0, 0, FakeEncoderBackend::sample(true)));
  }
  EXPECT_EQ(packets.size(), 1u + std::size(cases));
}

TEST_F(H264EncoderRules, SetBitrateClampsAndFailsOnceInvalidated) {
  create();
  for (const auto& [asked, set] : {std::pair<std::int64_t, std::int64_t>{500'000, 1'000'000},
                                   {50'000'000, 30'000'000},
                                   {8'000'000, 8'000'000}}) {
    encoder->setBitrate(asked);
    EXPECT_EQ(backend->lastValueOf(Key::averageBitRate), EncoderValue(set)) << asked;
  }
  backend->refusedProperties[Key::averageBitRate] = -12901;
  EXPECT_TRUE(testing::throwsOrvelError([&] { encoder->setBitrate(2'000'000); },
                                        OrvelError::codec(-12901)));

  encoder->invalidate();
  encoder->invalidate();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"prepare", "complete", "invalidate"}));
  EXPECT_FALSE(encode());
  EXPECT_TRUE(backend->submitted.empty());
  EXPECT_TRUE(testing::throwsOrvelError([&] { encoder->setBitrate(2'000'000); },
                                        OrvelError::invalidMessage()));
}

TEST_F(H264EncoderRules, OutputArrivingAfterTheEncoderIsGoneDoesNothing) {
  create();
  ASSERT_TRUE(encode());
  encoder.reset();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"prepare", "complete", "invalidate"}));
  backend->deliverPacket();
  EXPECT_TRUE(packets.empty());
}

}  // namespace
}  // namespace orvel
