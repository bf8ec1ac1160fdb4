#pragma once
// Scriptable screen capture for tests: access, the shareable-display answers, refusals, and
// streams that emit complete, idle or blank frames on demand.
// Thread-safe: one mutex per object, never held while calling out.
#include <deque>
#include <mutex>

#include "platform/screen_capture.hpp"

namespace orvel {

class FakeCaptureStream final : public CaptureStream,
                                public std::enable_shared_from_this<FakeCaptureStream> {
 public:
  FakeCaptureStream(DisplayId display, CaptureConfiguration configuration,
                    std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks,
                    std::optional<std::string> startError);

  void start(std::function<void(std::optional<std::string>)> completion) override;
  void stop(std::function<void()> completion) override;

  // Posts a frame onto the frame queue; false (dropped) when the stream is not running or
  // queueDepth frames are still waiting there.
  bool emit(FrameStatus status, std::chrono::nanoseconds presentationTime = {});
  bool emit(CapturedFrame frame);
  void failWithError(const std::string& error);

  DisplayId display() const { return display_; }
  const CaptureConfiguration& configuration() const { return configuration_; }
  bool running() const;
  bool stopped() const;

 private:
  const DisplayId display_;
  const CaptureConfiguration configuration_;
  const std::shared_ptr<Executor> frameQueue_;
  const CaptureStreamCallbacks callbacks_;
  const std::optional<std::string> startError_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool stopped_ = false;
  int waiting_ = 0;
};

class FakeScreenCapture final : public ScreenCapture {
 public:
  void forgetHistory();  // drops the streams made so far
  void setAccess(bool granted);
  // Each query answers with the front of the queue (the last answer repeats).
  void queueAnswers(std::vector<std::variant<std::vector<CaptureDisplay>, std::string>> answers);
  void setDisplays(std::vector<CaptureDisplay> displays);
  void failMakeStream(std::optional<std::string> error);
  void failStart(std::optional<std::string> error);

  // Plays the desktop's own dialog coming up (true) or being answered (false).
  void ask(bool waiting);

  int queries() const;
  std::shared_ptr<FakeCaptureStream> lastStream() const;
  std::vector<std::shared_ptr<FakeCaptureStream>> streams() const;

  bool preflightAccess() override;
  bool requestAccess() override;
  std::variant<std::vector<CaptureDisplay>, std::string> shareableDisplays() override;
  void watchConsent(std::function<void(bool waiting)> observer) override;
  std::variant<std::shared_ptr<CaptureStream>, std::string> makeStream(
      DisplayId display, const CaptureConfiguration& configuration,
      std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) override;

 private:
  mutable std::mutex mutex_;
  bool access_ = true;
  std::deque<std::variant<std::vector<CaptureDisplay>, std::string>> answers_{
      std::vector<CaptureDisplay>{}};
  int queries_ = 0;
  std::optional<std::string> makeError_;
  std::optional<std::string> startError_;
  std::vector<std::shared_ptr<FakeCaptureStream>> streams_;
  std::function<void(bool)> consent_;
};

}  // namespace orvel
