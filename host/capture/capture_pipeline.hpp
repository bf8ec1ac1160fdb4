#pragma once
// The host's video source for one session: finds the display, derives the capture size and
// frame rate from the client's request, runs a screen-capture stream, admits complete frames
// through the transport, pacer and encoder gates, and adapts the bit rate from back-pressure
// or, once the client reports, from its feedback.
// Threading: frame handling, adaptation, start's steps and stop's teardown run on `queue`
// ("orvel.capture"); public operations may be called from any thread. The encoder's outputs
// arrive on its own thread and are forwarded from there.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/codec/h264_encoder.hpp"
#include "core/media/frame_pacer.hpp"
#include "core/media/media_feedback.hpp"
#include "core/media/media_rate_controller.hpp"
#include "core/metrics/session_metrics.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/protocol/session_info.hpp"
#include "core/runtime/executor.hpp"
#include "platform/displays.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class CapturePipeline : public std::enable_shared_from_this<CapturePipeline> {
 public:
  static constexpr const char* queueLabel = "orvel.capture";
  static constexpr const char* permissionText =
      "Grant Screen Recording to ORVEL Host, then restart the app";
  static constexpr const char* unavailableText =
      "Selected display is unavailable. Refresh displays and choose an available display.";
  static constexpr std::int64_t initialBitrate = 12'000'000;
  static constexpr int displayAttempts = 10;
  static constexpr auto displayRetryDelay = std::chrono::milliseconds(100);
  static constexpr auto adaptationPeriod = std::chrono::seconds(1);
  static constexpr auto recoveryInterval = std::chrono::milliseconds(250);
  static constexpr int queueDepth = 3;

  using EncoderFactory = std::function<std::shared_ptr<H264Encoder>(const H264EncoderParameters&)>;

  struct Dependencies {
    std::shared_ptr<ScreenCapture> capture;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<Executor> queue;
    std::shared_ptr<const Clock> clock;  // SystemClock when absent
    EncoderFactory makeEncoder;          // H264Encoder::create when absent
  };

  // The SessionInfo with width, height and fps, or the error text.
  using StartResult = std::variant<SessionInfo, std::string>;

  static std::shared_ptr<CapturePipeline> create(std::shared_ptr<SessionMetrics> metrics,
                                                 Dependencies dependencies);
  CapturePipeline(const CapturePipeline&) = delete;
  CapturePipeline& operator=(const CapturePipeline&) = delete;

  // display 0 captures the main display. completion runs once, on the queue.
  void start(const SessionHello& hello, DisplayId display, bool lowLatency,
             std::function<void(StartResult)> completion);
  // Stops capture (ignoring its errors) and ends the encoder; completion runs on the queue,
  // after which no callback of this pipeline starts. A start still under way fails.
  void stop(std::function<void()> completion);

  void applyFeedback(MediaFeedback feedback);
  void recoverKeyframe();
  // Once per packet send attempt, from any thread.
  void noteTransport(bool sent);

  // The current pacer; safe from any thread.
  std::shared_ptr<FramePacer> pacer() const;
  DisplayId displayID() const;
  // The encoder the running capture opened and its settings; empty before or when unsaid.
  std::string encoderDescription() const;
  std::int64_t bitrate() const;  // read on the queue, or once the queue is idle

  // Set before start.
  std::function<bool()> canEncode;
  std::function<void(VideoPacket packet, double encodeMilliseconds)> onPacket;
  std::function<void(const std::string& message)> onError;
  std::function<void()> onDrop;

  const std::shared_ptr<Executor>& queue() const { return queue_; }

 private:
  struct StartTask;

  CapturePipeline(std::shared_ptr<SessionMetrics> metrics, Dependencies dependencies);
  void lookUpDisplay(std::shared_ptr<StartTask> task, int attempt,
                     std::vector<CaptureDisplay> displays);
  void startCapture(std::shared_ptr<StartTask> task, CaptureDisplay display);
  void startStream(std::shared_ptr<StartTask> task, const CaptureConfiguration& configuration,
                   int frameRate);
  bool abandoned(const std::shared_ptr<StartTask>& task) const;
  void handleFrame(CapturedFrame frame);
  // Passes frame through the gates; fresh is false for a frame offered again.
  void offer(CapturedFrame frame, bool fresh);
  // Keeps the newest picture the client has not got and offers it again shortly unless a newer
  // one came: a still screen sends nothing else, so a dropped change would
  // otherwise stay missing at the client until the next one.
  void holdForRetry(CapturedFrame frame);
  void adaptToTransport(bool sent);
  void setEncoderBitrate();
  void reportError(const std::string& message) const;
  std::uint64_t now() const { return clock_->monotonicNanos(); }

  const std::shared_ptr<SessionMetrics> metrics_;
  const std::shared_ptr<ScreenCapture> capture_;
  const std::shared_ptr<Displays> displays_;
  const std::shared_ptr<Executor> queue_;
  const std::shared_ptr<const Clock> clock_;
  const EncoderFactory makeEncoder_;

  mutable std::mutex mutex_;  // guards pacer_, displayID_ and encoderDescription_, read by the
                              // owner's threads
  std::shared_ptr<FramePacer> pacer_;
  DisplayId displayID_ = 0;
  std::string encoderDescription_;

  // Queue only.
  std::shared_ptr<CaptureStream> stream_;
  std::shared_ptr<H264Encoder> encoder_;
  MediaRateController receiverRate_{initialBitrate};
  bool receiverControlsRate_ = false;
  std::int64_t bitrate_ = initialBitrate;
  std::uint64_t lastAdaptation_ = 0;
  std::uint64_t lastRecovery_ = 0;
  int backpressureEvents_ = 0;
  std::uint64_t startGeneration_ = 0;  // a stop abandons the start under way
  bool capturing_ = false;
  std::optional<CapturedFrame> held_;
  bool retryScheduled_ = false;
  CapturedFrame lastEncoded_;  // offered again when its send fails
};

}  // namespace orvel
