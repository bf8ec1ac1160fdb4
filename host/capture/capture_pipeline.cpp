#include "host/capture/capture_pipeline.hpp"

#include <algorithm>
#include <limits>

#include "core/protocol/orvel_error.hpp"
#include "host/capture/capture_settings.hpp"

namespace orvel {

namespace {
constexpr const char* abandonedText = "Capture stopped before it started";

int boundedInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}
}  // namespace

struct CapturePipeline::StartTask {
  SessionHello hello;
  DisplayId target = 0;
  bool lowLatency = false;
  std::uint64_t generation = 0;
  std::function<void(StartResult)> completion;

  void finish(StartResult result) {
    if (auto done = std::exchange(completion, nullptr)) done(std::move(result));
  }
};

std::shared_ptr<CapturePipeline> CapturePipeline::create(std::shared_ptr<SessionMetrics> metrics,
                                                         Dependencies dependencies) {
  return std::shared_ptr<CapturePipeline>(
      new CapturePipeline(std::move(metrics), std::move(dependencies)));
}

CapturePipeline::CapturePipeline(std::shared_ptr<SessionMetrics> metrics, Dependencies dependencies)
    : metrics_(std::move(metrics)),
      capture_(std::move(dependencies.capture)),
      displays_(std::move(dependencies.displays)),
      queue_(std::move(dependencies.queue)),
      clock_(dependencies.clock ? std::move(dependencies.clock) : SystemClock::shared()),
      makeEncoder_(dependencies.makeEncoder
                       ? std::move(dependencies.makeEncoder)
                       : EncoderFactory([](const H264EncoderParameters& parameters) {
                           return H264Encoder::create(parameters);
                         })),
      pacer_(std::make_shared<FramePacer>(60, 60)) {}

void CapturePipeline::start(const SessionHello& hello, DisplayId display, bool lowLatency,
                            std::function<void(StartResult)> completion) {
  auto task = std::make_shared<StartTask>();
  task->hello = hello;
  task->target = display;
  task->lowLatency = lowLatency;
  task->completion = std::move(completion);
  queue_->post([self = shared_from_this(), task] {
    task->generation = ++self->startGeneration_;
    if (!self->capture_->preflightAccess())
      return task->finish(OrvelError::permission(permissionText).errorDescription());
    auto content = self->capture_->shareableDisplays();
    if (auto* error = std::get_if<std::string>(&content)) return task->finish(*error);
    if (task->target == 0) task->target = self->displays_->mainDisplay();
    self->lookUpDisplay(task, 0, std::get<std::vector<CaptureDisplay>>(std::move(content)));
  });
}

void CapturePipeline::lookUpDisplay(std::shared_ptr<StartTask> task, int attempt,
                                    std::vector<CaptureDisplay> displays) {
  if (abandoned(task)) return task->finish(std::string(abandonedText));
  auto match = std::find_if(displays.begin(), displays.end(),
                            [&](const CaptureDisplay& d) { return d.displayID == task->target; });
  if (match == displays.end() && attempt < displayAttempts) {
    // Displays come and go around mode switches and virtual displays: look again shortly.
    std::weak_ptr<CapturePipeline> weak = weak_from_this();
    queue_->postAfter(displayRetryDelay, [weak, task, attempt] {
      auto self = weak.lock();
      if (!self) return task->finish(std::string(abandonedText));
      auto content = self->capture_->shareableDisplays();
      if (auto* error = std::get_if<std::string>(&content)) return task->finish(*error);
      self->lookUpDisplay(task, attempt + 1,
                          std::get<std::vector<CaptureDisplay>>(std::move(content)));
    });
    return;
  }
  if (match == displays.end())
    return task->finish(OrvelError::permission(unavailableText).errorDescription());
  {
    std::lock_guard lock(mutex_);
    displayID_ = match->displayID;
  }
  startCapture(std::move(task), *match);
}

void CapturePipeline::startCapture(std::shared_ptr<StartTask> task, CaptureDisplay display) {
  const auto& hello = task->hello;
  const PixelSize size = captureSize(hello.width, hello.height, display.width, display.height);
  std::optional<double> refresh;
  if (auto mode = displays_->currentMode(display.displayID)) refresh = mode->refreshRate;
  const int cap = captureRateCap(displays_->maximumFramesPerSecond(display.displayID), refresh);
  const int frameRate = captureFrameRate(hello.fps, cap);
  {
    std::lock_guard lock(mutex_);
    pacer_ = std::make_shared<FramePacer>(boundedInt(hello.fps), cap);
  }

  H264EncoderParameters parameters;
  parameters.width = size.width;
  parameters.height = size.height;
  parameters.frameRate = frameRate;
  parameters.bitRate = initialBitrate;
  parameters.requireHardware = true;
  parameters.lowLatencyRateControl = task->lowLatency;
  parameters.framesInFlight = 1;
  parameters.prioritizeSpeed = false;
  parameters.frameDelay = 1;
  const std::uint64_t before = now();
  std::shared_ptr<H264Encoder> encoder;
  try {
    encoder = makeEncoder_(parameters);
  } catch (const OrvelError& error) {
    return task->finish(error.errorDescription());
  } catch (const std::exception& error) {
    return task->finish(std::string(error.what()));
  }
  metrics_->observe("encoder_create_ms", static_cast<double>(now() - before) / 1e6);
  metrics_->increment(task->lowLatency ? "low_latency_encoder_sessions"
                                       : "baseline_encoder_sessions");

  std::weak_ptr<CapturePipeline> weak = weak_from_this();
  encoder->onPacket = [weak](VideoPacket packet, double milliseconds) {
    if (auto self = weak.lock(); self && self->onPacket)
      self->onPacket(std::move(packet), milliseconds);
  };
  encoder->onFrameDropped = [weak] {
    if (auto self = weak.lock()) self->metrics_->increment("encoder_output_drops");
  };
  encoder->onError = [weak](const std::string& message) {
    if (auto self = weak.lock()) self->reportError(message);
  };
  {
    std::lock_guard lock(mutex_);
    encoderDescription_ = encoder->description();
  }
  encoder_ = std::move(encoder);

  CaptureConfiguration configuration;
  configuration.width = size.width;
  configuration.height = size.height;
  configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000LL / frameRate);
  configuration.queueDepth = queueDepth;
  // A client that draws its own pointer gets frames without the cursor.
  configuration.showsCursor = !hello.localPointer.value_or(false);
  startStream(std::move(task), configuration, frameRate);
}

void CapturePipeline::startStream(std::shared_ptr<StartTask> task,
                                  const CaptureConfiguration& configuration, int frameRate) {
  std::weak_ptr<CapturePipeline> weak = weak_from_this();
  CaptureStreamCallbacks callbacks;
  callbacks.onFrame = [weak](CapturedFrame frame) {
    if (auto self = weak.lock()) self->handleFrame(std::move(frame));
  };
  callbacks.onStopWithError = [weak](const std::string& error) {
    if (auto self = weak.lock()) self->reportError(error);
  };
  auto made = capture_->makeStream(displayID(), configuration, queue_, std::move(callbacks));
  if (auto* error = std::get_if<std::string>(&made)) return task->finish(*error);
  stream_ = std::get<std::shared_ptr<CaptureStream>>(std::move(made));
  capturing_ = true;
  const SessionInfo info(configuration.width, configuration.height, frameRate);
  stream_->start([weak, task, info, stream = stream_](std::optional<std::string> error) {
    auto self = weak.lock();
    if (!self) {
      stream->stop([] {});
      return task->finish(std::string(abandonedText));
    }
    self->queue_->post([self, task, info, stream, error] {
      if (self->abandoned(task)) {
        stream->stop([] {});
        return task->finish(std::string(abandonedText));
      }
      if (error) {
        self->capturing_ = false;
        return task->finish(*error);
      }
      task->finish(info);
    });
  });
}

bool CapturePipeline::abandoned(const std::shared_ptr<StartTask>& task) const {
  return task->generation != startGeneration_;
}

void CapturePipeline::stop(std::function<void()> completion) {
  queue_->post([self = shared_from_this(), completion = std::move(completion)]() mutable {
    ++self->startGeneration_;
    self->capturing_ = false;
    self->held_.reset();
    self->lastEncoded_ = {};
    auto finish = [self, completion = std::move(completion)]() mutable {
      self->queue_->post([self, completion = std::move(completion)] {
        // Waits for the frame in flight, so nothing is submitted or delivered after this.
        if (auto encoder = std::exchange(self->encoder_, nullptr)) encoder->invalidate();
        if (completion) completion();
      });
    };
    if (auto stream = std::exchange(self->stream_, nullptr))
      stream->stop(std::move(finish));
    else
      finish();
  });
}

void CapturePipeline::applyFeedback(MediaFeedback feedback) {
  std::weak_ptr<CapturePipeline> weak = weak_from_this();
  queue_->post([weak, feedback = std::move(feedback)] {
    auto self = weak.lock();
    if (!self) return;
    self->receiverControlsRate_ = true;
    self->bitrate_ = self->receiverRate_.update(feedback, self->pacer()->currentTarget());
    self->setEncoderBitrate();
  });
}

void CapturePipeline::recoverKeyframe() {
  std::weak_ptr<CapturePipeline> weak = weak_from_this();
  queue_->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    const std::uint64_t t = self->now();
    const auto interval = static_cast<std::uint64_t>(Nanos(recoveryInterval).count());
    if (self->lastRecovery_ != 0 && t - self->lastRecovery_ < interval) return;
    self->lastRecovery_ = t;
    if (self->encoder_) self->encoder_->requestKeyframe();
  });
}

void CapturePipeline::noteTransport(bool sent) {
  std::weak_ptr<CapturePipeline> weak = weak_from_this();
  queue_->post([weak, sent] {
    if (auto self = weak.lock()) self->adaptToTransport(sent);
  });
}

void CapturePipeline::adaptToTransport(bool sent) {
  const std::uint64_t t = now();
  if (!sent) {
    if (encoder_) encoder_->requestKeyframe();
    ++backpressureEvents_;
    metrics_->increment("transport_backpressure");
    // The client lacks that picture; on a still screen no later frame would bring it.
    if (capturing_ && !held_ && lastEncoded_.buffer) holdForRetry(lastEncoded_);
  }
  const auto period = static_cast<std::uint64_t>(Nanos(adaptationPeriod).count());
  if (receiverControlsRate_ || t - lastAdaptation_ < period) return;
  if (backpressureEvents_ >= 3)
    bitrate_ = bitrate_ >= 2'500'000 ? bitrate_ * 4 / 5 : 2'000'000;
  else if (backpressureEvents_ == 0)
    bitrate_ = std::min<std::int64_t>(bitrate_ + 500'000, initialBitrate);
  setEncoderBitrate();
  backpressureEvents_ = 0;
  lastAdaptation_ = t;
}

void CapturePipeline::setEncoderBitrate() {
  if (!encoder_) return;
  try {
    encoder_->setBitrate(bitrate_);
  } catch (const OrvelError& error) {
    reportError(error.errorDescription());
  }
}

void CapturePipeline::handleFrame(CapturedFrame frame) {
  if (!capturing_ || frame.status != FrameStatus::complete || !frame.buffer) return;
  const std::uint64_t t = now();
  metrics_->increment("complete_capture_frames");
  metrics_->interval("capture_interval_ms", t);
  // Totals, so that a reader can take the mean cost per frame.
  const auto micros = [](std::chrono::nanoseconds d) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count()) / 1000);
  };
  metrics_->increment("capture_grab_us", micros(frame.cost.grab));
  metrics_->increment("capture_convert_us", micros(frame.cost.convert));
  held_.reset();  // this frame shows everything the held one did
  offer(std::move(frame), true);
}

void CapturePipeline::offer(CapturedFrame frame, bool fresh) {
  const std::uint64_t t = now();
  if (canEncode && !canEncode()) {
    if (fresh) {
      metrics_->increment("transport_capture_skips");
      ++backpressureEvents_;
      if (onDrop) onDrop();
    }
    return holdForRetry(std::move(frame));
  }
  if (!pacer()->admit(t, true)) {
    if (fresh) metrics_->increment("pacing_skips");
    return holdForRetry(std::move(frame));
  }
  if (!encoder_) return;
  auto buffer = frame.buffer;
  // The packet's capture time is the grab's own, so the client's age counts the grab, the
  // conversion and every wait before the encoder too.
  const auto grabbed = static_cast<std::uint64_t>(frame.presentationTime.count());
  if (!encoder_->encode(std::move(buffer), frame.presentationTime, grabbed, frame.change)) {
    if (fresh) {
      metrics_->increment("encoder_admission_drops");
      if (onDrop) onDrop();
    }
    return holdForRetry(std::move(frame));
  }
  lastEncoded_ = std::move(frame);
}

void CapturePipeline::holdForRetry(CapturedFrame frame) {
  held_ = std::move(frame);
  if (retryScheduled_) return;
  retryScheduled_ = true;
  // Two frame intervals: a moving screen brings a newer frame sooner and nothing is redone.
  const auto interval =
      std::chrono::nanoseconds(2'000'000'000LL / std::max(1, pacer()->currentTarget()));
  std::weak_ptr<CapturePipeline> weak = weak_from_this();
  queue_->postAfter(interval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->retryScheduled_ = false;
    if (!self->capturing_ || !self->held_) return;
    auto again = std::move(*self->held_);
    self->held_.reset();
    self->offer(std::move(again), false);
  });
}

void CapturePipeline::reportError(const std::string& message) const {
  if (onError) onError(message);
}

std::shared_ptr<FramePacer> CapturePipeline::pacer() const {
  std::lock_guard lock(mutex_);
  return pacer_;
}

DisplayId CapturePipeline::displayID() const {
  std::lock_guard lock(mutex_);
  return displayID_;
}

std::string CapturePipeline::encoderDescription() const {
  std::lock_guard lock(mutex_);
  return encoderDescription_;
}

std::int64_t CapturePipeline::bitrate() const {
  return bitrate_;
}

}  // namespace orvel
