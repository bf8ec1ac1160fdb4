#include "platform/fake/fake_screen_capture.hpp"

namespace orvel {

FakeCaptureStream::FakeCaptureStream(DisplayId display, CaptureConfiguration configuration,
                                     std::shared_ptr<Executor> frameQueue,
                                     CaptureStreamCallbacks callbacks,
                                     std::optional<std::string> startError)
    : display_(display),
      configuration_(configuration),
      frameQueue_(std::move(frameQueue)),
      callbacks_(std::move(callbacks)),
      startError_(std::move(startError)) {}

void FakeCaptureStream::start(std::function<void(std::optional<std::string>)> completion) {
  {
    std::lock_guard lock(mutex_);
    running_ = !startError_ && !stopped_;
  }
  completion(startError_);
}

void FakeCaptureStream::stop(std::function<void()> completion) {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    stopped_ = true;
  }
  // Frames already posted may still be running on the queue; stop completes behind them.
  frameQueue_->post(std::move(completion));
}

bool FakeCaptureStream::emit(FrameStatus status, std::chrono::nanoseconds presentationTime) {
  CapturedFrame frame{status, nullptr, presentationTime, {}, {}};
  if (status == FrameStatus::complete) {
    auto buffer = std::make_shared<PixelBuffer>(configuration_.width, configuration_.height);
    buffer->fillBlack();
    frame.buffer = std::move(buffer);
  }
  return emit(std::move(frame));
}

bool FakeCaptureStream::emit(CapturedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || waiting_ >= configuration_.queueDepth) return false;
    ++waiting_;
  }
  frameQueue_->post([self = shared_from_this(), frame = std::move(frame)] {
    bool deliver;
    {
      std::lock_guard lock(self->mutex_);
      --self->waiting_;
      deliver = self->running_;
    }
    if (deliver && self->callbacks_.onFrame) self->callbacks_.onFrame(frame);
  });
  return true;
}

void FakeCaptureStream::failWithError(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  if (callbacks_.onStopWithError) callbacks_.onStopWithError(error);
}

bool FakeCaptureStream::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool FakeCaptureStream::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void FakeScreenCapture::setAccess(bool granted) {
  std::lock_guard lock(mutex_);
  access_ = granted;
}

void FakeScreenCapture::queueAnswers(
    std::vector<std::variant<std::vector<CaptureDisplay>, std::string>> answers) {
  std::lock_guard lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void FakeScreenCapture::setDisplays(std::vector<CaptureDisplay> displays) {
  queueAnswers({std::move(displays)});
}

void FakeScreenCapture::failMakeStream(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  makeError_ = std::move(error);
}

void FakeScreenCapture::failStart(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  startError_ = std::move(error);
}

int FakeScreenCapture::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

std::shared_ptr<FakeCaptureStream> FakeScreenCapture::lastStream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

std::vector<std::shared_ptr<FakeCaptureStream>> FakeScreenCapture::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

bool FakeScreenCapture::preflightAccess() {
  std::lock_guard lock(mutex_);
  return access_;
}

bool FakeScreenCapture::requestAccess() {
  return preflightAccess();
}

void FakeScreenCapture::watchConsent(std::function<void(bool waiting)> observer) {
  std::lock_guard lock(mutex_);
  consent_ = std::move(observer);
}

void FakeScreenCapture::ask(bool waiting) {
  std::function<void(bool)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = consent_;
  }
  if (observer) observer(waiting);
}

std::variant<std::vector<CaptureDisplay>, std::string> FakeScreenCapture::shareableDisplays() {
  std::lock_guard lock(mutex_);
  ++queries_;
  auto answer = answers_.front();
  if (answers_.size() > 1) answers_.pop_front();
  return answer;
}

std::variant<std::shared_ptr<CaptureStream>, std::string> FakeScreenCapture::makeStream(
    DisplayId display, const CaptureConfiguration& configuration,
    std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  if (makeError_) return *makeError_;
  auto stream = std::make_shared<FakeCaptureStream>(display, configuration, std::move(frameQueue),
                                                    std::move(callbacks), startError_);
  streams_.push_back(stream);
  return std::shared_ptr<CaptureStream>(stream);
}

void FakeScreenCapture::forgetHistory() {
  std::lock_guard lock(mutex_);
  streams_.clear();
}

}  // namespace orvel
