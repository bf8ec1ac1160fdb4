#include "host/capture/capture_pipeline.hpp"

#include <gtest/gtest.h>

#include "core/runtime/manual_executor.hpp"
#include "host/capture/capture_settings.hpp"
#include "platform/fake/fake_platform.hpp"
#include "tests/codec/fake_encoder_backend.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

TEST(CaptureSettings, SizeFollowsTheClientAndStaysEven) {
  struct Case {
    std::int64_t helloWidth, helloHeight;
    int displayWidth, displayHeight;
    PixelSize expected;
  };
  const Case cases[] = {
      {2732, 2048, 1512, 982, {2732, 1774}},
      {2732, 2048, 1728, 1117, {2732, 1764}},
      {1366, 1024, 1920, 1080, {1366, 768}},
      {1920, 1080, 1920, 1080, {1920, 1080}},
      {1, 1, 1920, 1080, {2, 2}},
      {0, 0, 1920, 1080, {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.helloWidth << "x" << c.helloHeight << " on "
                                    << c.displayWidth << "x" << c.displayHeight);
    EXPECT_EQ(captureSize(c.helloWidth, c.helloHeight, c.displayWidth, c.displayHeight),
              c.expected);
  }
}

TEST(CaptureSettings, FrameRateIsTheSmallestOfRequestScreenRefreshAnd120) {
  struct Case {
    std::int64_t fps;
    int screenLimit;
    std::optional<double> refresh;
    int expected;
  };
  const Case cases[] = {
      {0, 60, 60.0, 1},
      {240, 120, 120.0, 120},
      {60, 60, 60.0, 60},
      {60, 120, 59.94, 60},
      {144, 144, std::nullopt, 120},
      {30, 0, std::nullopt, 30},
      {90, 120, 0.0, 90},
      {60, 60, 0.3, 1},
      {60, 120, 75.5, 60},
      {-5, 60, 60.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, screen " << c.screenLimit);
    EXPECT_EQ(captureFrameRate(c.fps, captureRateCap(c.screenLimit, c.refresh)), c.expected);
  }
}

// The pipeline on virtual time with the fake desktop and a scripted encoder.
struct PipelineRig {
  static constexpr DisplayId mainID = 7;

  PipelineRig() {
    FakeDisplay display;
    display.id = mainID;
    display.modes = {DisplayMode{1920, 1080, 1920, 1080, true, 1, 60.0}};
    fake.displays->add(display);
    fake.capture->setDisplays({{mainID, 1920, 1080}});
    pipeline = CapturePipeline::create(metrics, {fake.capture, fake.displays, queue, clock,
                                                 [this](const H264EncoderParameters& parameters) {
                                                   encoderParameters.push_back(parameters);
                                                   if (refuseEncoder)
                                                     throw OrvelError::codec(-12902);
                                                   encoder = H264Encoder::create(parameters,
                                                                                 backend, clock);
                                                   return encoder;
                                                 }});
    pipeline->onDrop = [this] { ++drops; };
    pipeline->onError = [this](const std::string& e) { errors.push_back(e); };
    pipeline->onPacket = [this](VideoPacket packet, double) {
      ++packets;
      captureTimes.push_back(packet.captureTime);
    };
  }

  SessionHello hello(std::int64_t width = 1920, std::int64_t height = 1080, std::int64_t fps = 60) {
    return SessionHello("Tablet", width, height, fps, true);
  }

  std::optional<CapturePipeline::StartResult> start(const SessionHello& h, DisplayId display = 0,
                                                    bool lowLatency = true) {
    std::optional<CapturePipeline::StartResult> result;
    pipeline->start(h, display, lowLatency, [&](CapturePipeline::StartResult r) { result = r; });
    queue->runUntilIdle();
    return result;
  }

  void started(const SessionHello& h) {
    auto result = start(h);
    ASSERT_TRUE(result && std::holds_alternative<SessionInfo>(*result));
    stream = fake.capture->lastStream();
  }

  // One complete frame, 20 ms after the previous one so the 60 fps pacer lets it through.
  void frame(FrameStatus status = FrameStatus::complete) {
    queue->advance(20ms);
    stream->emit(status, Nanos(clock->monotonicNanos()));
    queue->runUntilIdle();
  }

  std::uint64_t counter(const std::string& name) const {
    auto counters = metrics->snapshot().counters;
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
  }

  // The rates set while running (the first is the encoder's own at creation).
  std::vector<std::int64_t> bitrates() const {
    std::vector<std::int64_t> rates;
    for (auto& [key, value] : backend->properties)
      if (key == EncoderPropertyKey::averageBitRate) rates.push_back(std::get<std::int64_t>(value));
    if (!rates.empty()) rates.erase(rates.begin());
    return rates;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>(clock);
  std::shared_ptr<SessionMetrics> metrics = std::make_shared<SessionMetrics>(clock);
  FakePlatform fake;
  std::shared_ptr<FakeEncoderBackend> backend = std::make_shared<FakeEncoderBackend>();
  std::shared_ptr<H264Encoder> encoder;
  std::vector<H264EncoderParameters> encoderParameters;
  bool refuseEncoder = false;
  std::shared_ptr<CapturePipeline> pipeline;
  std::shared_ptr<FakeCaptureStream> stream;
  int drops = 0;
  int packets = 0;
  std::vector<std::uint64_t> captureTimes;  // of the packets, in order
  bool transportReady = true;               // what canEncode answers when a test wires it
  std::vector<std::string> errors;
};

class CapturePipelineTest : public ::testing::Test, public PipelineRig {};

TEST_F(CapturePipelineTest, StartCapturesTheMainDisplayAtTheClientsSize) {
  auto h = hello(2732, 2048, 120);
  h.localPointer = true;
  auto result = start(h, 0, true);
  ASSERT_TRUE(result);
  ASSERT_TRUE(std::holds_alternative<SessionInfo>(*result));
  EXPECT_EQ(std::get<SessionInfo>(*result), SessionInfo(2732, 1536, 60));
  EXPECT_EQ(pipeline->displayID(), mainID);
  EXPECT_EQ(pipeline->pacer()->currentTarget(), 60);

  auto s = fake.capture->lastStream();
  ASSERT_TRUE(s && s->running());
  EXPECT_EQ(s->display(), mainID);
  EXPECT_EQ(s->configuration().width, 2732);
  EXPECT_EQ(s->configuration().height, 1536);
  EXPECT_EQ(s->configuration().minimumFrameInterval, Nanos(16'666'666));
  EXPECT_EQ(s->configuration().queueDepth, 3);
  EXPECT_FALSE(s->configuration().showsCursor);  // the client draws its own pointer

  ASSERT_EQ(encoderParameters.size(), 1u);
  const auto& p = encoderParameters[0];
  EXPECT_EQ(std::tuple(p.width, p.height, p.frameRate, p.bitRate, p.requireHardware,
                       p.lowLatencyRateControl, p.framesInFlight, p.prioritizeSpeed, p.frameDelay),
            std::tuple(2732, 1536, 60, 12'000'000, true, true, 1, false, 1));
  EXPECT_EQ(counter("low_latency_encoder_sessions"), 1u);
  EXPECT_EQ(metrics->snapshot().milliseconds.count("encoder_create_ms"), 1u);
}

TEST_F(CapturePipelineTest, StartFailuresAreReportedAsText) {
  struct Case {
    const char* name;
    std::function<void(PipelineRig&)> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"no permission", [](auto& t) { t.fake.capture->setAccess(false); },
       CapturePipeline::permissionText},
      {"query fails", [](auto& t) { t.fake.capture->queueAnswers({std::string("no content")}); },
       "no content"},
      {"encoder refused", [](auto& t) { t.refuseEncoder = true; },
       OrvelError::codec(-12902).errorDescription()},
      {"stream refused", [](auto& t) { t.fake.capture->failMakeStream("no stream"); }, "no stream"},
      {"capture refused", [](auto& t) { t.fake.capture->failStart("start failed"); },
       "start failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineRig t;
    c.arrange(t);
    auto result = t.start(t.hello());
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<std::string>(*result));
    EXPECT_EQ(std::get<std::string>(*result), c.expected);
  }
}

TEST_F(CapturePipelineTest, DisplayThatAppearsLateIsFoundAndOneThatNeverDoesIsUnavailable) {
  // Found on the third look, 200 ms later.
  fake.capture->queueAnswers({std::vector<CaptureDisplay>{}, std::vector<CaptureDisplay>{},
                              std::vector<CaptureDisplay>{{mainID, 1920, 1080}}});
  std::optional<CapturePipeline::StartResult> result;
  pipeline->start(hello(), mainID, false, [&](auto r) { result = r; });
  queue->runUntilIdle();
  EXPECT_FALSE(result);
  queue->advance(200ms);
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::holds_alternative<SessionInfo>(*result));
  EXPECT_EQ(fake.capture->queries(), 3);

  // Never there: the first look and ten more, a second in all.
  PipelineRig t;
  std::optional<CapturePipeline::StartResult> missing;
  t.pipeline->start(t.hello(), 99, false, [&](auto r) { missing = r; });
  t.queue->advance(999ms);
  EXPECT_FALSE(missing);
  t.queue->advance(1ms);
  ASSERT_TRUE(missing);
  EXPECT_EQ(std::get<std::string>(*missing), CapturePipeline::unavailableText);
  EXPECT_EQ(t.fake.capture->queries(), 11);
}

TEST_F(CapturePipelineTest, IdleFramesChangeNothing) {
  started(hello());
  for (auto status : {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended}) frame(status);
  EXPECT_TRUE(metrics->snapshot().counters.empty() || counter("complete_capture_frames") == 0);
  EXPECT_TRUE(backend->submitted.empty());
  EXPECT_EQ(drops, 0);
}

TEST_F(CapturePipelineTest, FramesPassTheTransportPacerAndEncoderGatesInOrder) {
  started(hello());
  transportReady = false;
  pipeline->canEncode = [&] { return transportReady; };

  frame();  // transport busy: skipped before the pacer
  EXPECT_EQ(counter("transport_capture_skips"), 1u);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(counter("pacing_skips"), 0u);

  transportReady = true;
  frame();  // encoded
  EXPECT_EQ(backend->submitted.size(), 1u);

  stream->emit(FrameStatus::complete, Nanos(clock->monotonicNanos()));  // same instant: paced
  queue->runUntilIdle();
  EXPECT_EQ(counter("pacing_skips"), 1u);
  EXPECT_EQ(drops, 1);

  frame();  // the encoder still holds the previous frame
  EXPECT_EQ(counter("encoder_admission_drops"), 1u);
  EXPECT_EQ(drops, 2);

  backend->deliverPacket();
  EXPECT_EQ(packets, 1);
  frame();
  EXPECT_EQ(backend->submitted.size(), 2u);
  EXPECT_EQ(counter("complete_capture_frames"), 5u);
}

// The diagnostics hold totals of what grabbing and converting cost, for a mean per frame.
TEST_F(CapturePipelineTest, FrameCostsAddUpIntoTotals) {
  started(hello());
  for (const auto grab : {1500us, 500us}) {
    queue->advance(20ms);
    CapturedFrame frame;
    frame.buffer = std::make_shared<PixelBuffer>(1920, 1080);
    frame.presentationTime = Nanos(clock->monotonicNanos());
    frame.cost = {grab, 250us};
    stream->emit(std::move(frame));
    queue->runUntilIdle();
  }
  EXPECT_EQ(counter("complete_capture_frames"), 2u);
  EXPECT_EQ(counter("capture_grab_us"), 2000u);
  EXPECT_EQ(counter("capture_convert_us"), 500u);
}

// A still screen sends nothing after a change, so the change must not be lost to a busy gate.
TEST_F(CapturePipelineTest, AChangeThatFoundAGateClosedIsOfferedAgainUnlessANewerFrameCame) {
  using Step = std::function<void(PipelineRig&)>;
  struct Case {
    const char* name;
    Step closeAGateOnTheChange;  // then the change comes 20 ms after the first frame
    Step openIt;
    bool sendFailed;  // the change was sent and lost: it comes again as a keyframe
  };
  const auto delivered = [](PipelineRig& t) { t.backend->deliverPacket(); };
  const Case cases[] = {
      {"transport busy",
       [](PipelineRig& t) {
         t.backend->deliverPacket();
         t.transportReady = false;
       },
       [](PipelineRig& t) { t.transportReady = true; }, false},
      {"encoder busy", [](PipelineRig&) {}, delivered, false},
      {"send failed", delivered,
       [](PipelineRig& t) {
         t.pipeline->noteTransport(false);
         t.queue->runUntilIdle();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineRig t;
    t.started(t.hello());
    t.pipeline->canEncode = [&t] { return t.transportReady; };
    t.frame();  // the picture before the change, encoded
    ASSERT_EQ(t.backend->submitted.size(), 1u);
    c.closeAGateOnTheChange(t);
    if (!c.sendFailed) t.frame();  // the change, refused
    const auto change =
        c.sendFailed ? t.backend->submitted[0].presentationTime : Nanos(t.clock->monotonicNanos());
    c.openIt(t);
    t.queue->advance(40ms);  // two frame intervals, and nothing new from the screen
    ASSERT_EQ(t.backend->submitted.size(), 2u);
    EXPECT_EQ(t.backend->submitted[1].presentationTime, change);
    EXPECT_EQ(t.backend->submitted[1].forceKeyframe, c.sendFailed);
    t.backend->deliverPacket();
    ASSERT_FALSE(t.captureTimes.empty());
    EXPECT_EQ(t.captureTimes.back(), static_cast<std::uint64_t>(change.count()))
        << "the age starts at the grab, not when the encoder finally took the frame";
    t.queue->advance(1s);
    EXPECT_EQ(t.backend->submitted.size(), 2u) << "offered once only";
  }

  // A newer frame replaces the held one; after stop nothing is offered.
  started(hello());
  pipeline->canEncode = [&] { return transportReady; };
  transportReady = false;
  frame();
  transportReady = true;
  frame();
  queue->advance(1s);
  EXPECT_EQ(backend->submitted.size(), 1u);
  transportReady = false;
  backend->deliverPacket();
  frame();
  pipeline->stop([] {});
  queue->runUntilIdle();
  transportReady = true;
  queue->advance(1s);
  EXPECT_EQ(backend->submitted.size(), 1u);
}

TEST_F(CapturePipelineTest, BackPressureMovesTheBitRateOncePerSecond) {
  struct Case {
    const char* name;
    std::vector<int> failuresPerPeriod;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {"three refusals cut a fifth", {3}, {9'600'000}},
      {"one or two leave it", {1, 2}, {12'000'000, 12'000'000}},
      {"cuts stop at the floor",
       {3, 3, 3, 3, 3, 3, 3, 3, 3},
       {9'600'000, 7'680'000, 6'144'000, 4'915'200, 3'932'160, 3'145'728, 2'516'582, 2'013'265,
        2'000'000}},
      {"clean periods add half a megabit up to 12",
       {3, 3, 0, 0, 0, 0, 0},
       {9'600'000, 7'680'000, 8'180'000, 8'680'000, 9'180'000, 9'680'000, 10'180'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineRig t;
    t.started(t.hello());
    t.pipeline->noteTransport(true);  // the first send opens the first period
    t.queue->runUntilIdle();
    for (int failures : c.failuresPerPeriod) {
      for (int i = 0; i < failures; ++i) t.pipeline->noteTransport(false);
      t.queue->advance(1s);
      t.pipeline->noteTransport(true);  // the send that closes the period
      t.queue->runUntilIdle();
    }
    auto expected = c.expected;
    expected.insert(expected.begin(), 12'000'000);
    EXPECT_EQ(t.bitrates(), expected);
  }
}

TEST_F(CapturePipelineTest, RecoveryFromFullRateStaysAtTwelveMegabits) {
  started(hello());
  for (int period = 0; period < 3; ++period) {
    pipeline->noteTransport(true);
    queue->advance(1s);
  }
  queue->runUntilIdle();
  EXPECT_EQ(bitrates(), (std::vector<std::int64_t>{12'000'000, 12'000'000, 12'000'000}));
  EXPECT_EQ(counter("transport_backpressure"), 0u);
}

TEST_F(CapturePipelineTest, FeedbackTakesOverTheBitRateForGood) {
  started(hello());
  MediaFeedback congested(0.05, 0, 0);
  pipeline->applyFeedback(congested);
  queue->runUntilIdle();
  EXPECT_EQ(bitrates(), std::vector<std::int64_t>{9'600'000});

  for (int i = 0; i < 5; ++i) pipeline->noteTransport(false);
  queue->advance(2s);
  pipeline->noteTransport(true);
  queue->runUntilIdle();
  EXPECT_EQ(bitrates(), std::vector<std::int64_t>{9'600'000});  // back-pressure no longer moves it
  EXPECT_EQ(counter("transport_backpressure"), 5u);             // but is still counted
  EXPECT_EQ(pipeline->bitrate(), 9'600'000);
}

TEST_F(CapturePipelineTest, KeyframeRecoveryIsThrottledToOneIn250Milliseconds) {
  started(hello());
  auto forcedAfterRecoveries = [&](Nanos gap) {
    frame();
    backend->deliverPacket();
    pipeline->recoverKeyframe();
    queue->advance(gap);
    frame();  // a keyframe from the first recovery
    backend->deliverPacket();
    pipeline->recoverKeyframe();
    frame();  // a keyframe only when the second recovery was let through
    backend->deliverPacket();
    const auto n = backend->submitted.size();
    return std::pair(backend->submitted[n - 2].forceKeyframe,
                     backend->submitted[n - 1].forceKeyframe);
  };
  EXPECT_EQ(forcedAfterRecoveries(80ms), std::pair(true, false));
  queue->advance(1s);
  EXPECT_EQ(forcedAfterRecoveries(300ms), std::pair(true, true));
}

TEST_F(CapturePipelineTest, StopEndsCaptureAndTheEncoderAndNothingArrivesAfter) {
  started(hello());
  frame();
  bool stopped = false;
  pipeline->stop([&] { stopped = true; });
  stream->emit(FrameStatus::complete);  // refused at the source once stopped
  queue->runUntilIdle();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(stream->stopped());
  EXPECT_EQ(backend->calls.back(), "invalidate");
  EXPECT_EQ(backend->submitted.size(), 1u);
}

TEST_F(CapturePipelineTest, StopDuringTheDisplayLookUpAbandonsTheStart) {
  fake.capture->setDisplays({});
  std::optional<CapturePipeline::StartResult> result;
  pipeline->start(hello(), mainID, false, [&](auto r) { result = r; });
  queue->advance(150ms);
  bool stopped = false;
  pipeline->stop([&] { stopped = true; });
  queue->advance(2s);
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::holds_alternative<std::string>(*result));
  EXPECT_TRUE(fake.capture->streams().empty());
}

TEST_F(CapturePipelineTest, AStreamThatStopsOnItsOwnReportsItsError) {
  started(hello());
  stream->failWithError("The X server went away");
  EXPECT_EQ(errors, std::vector<std::string>{"The X server went away"});
}

}  // namespace
}  // namespace orvel
