#include "platform/pixels/capture_stream_run.hpp"

namespace orvel {

std::optional<std::string> invalidStreamRequest(const CaptureConfiguration& configuration,
                                                const std::shared_ptr<Executor>& frameQueue) {
  constexpr int largest = 16384;  // what PixelBuffer holds
  if (configuration.width < 1 || configuration.height < 1 || configuration.width > largest ||
      configuration.height > largest || configuration.queueDepth < 1) {
    return "Invalid capture configuration";
  }
  if (!frameQueue) return "A capture stream needs a frame queue";
  return std::nullopt;
}

CaptureStreamRun::CaptureStreamRun(CaptureConfiguration configuration,
                                   std::shared_ptr<Executor> frameQueue,
                                   CaptureStreamCallbacks callbacks, std::function<void()> onWake)
    : configuration_(configuration),
      frameQueue_(std::move(frameQueue)),
      callbacks_(std::move(callbacks)),
      onWake_(std::move(onWake)) {}

bool CaptureStreamRun::claimStart(const StartCompletion& completion) {
  {
    std::lock_guard lock(mutex_);
    if (!started_ && !stopRequested_) {
      started_ = true;
      return true;
    }
  }
  completion(std::string("The capture stream was already started or stopped"));
  return false;
}

bool CaptureStreamRun::markRunning(const StartCompletion& completion) {
  {
    std::lock_guard lock(mutex_);
    if (!stopRequested_) {
      threadRunning_ = true;
      delivering_ = true;
      return true;
    }
  }
  completion(std::string("The capture stream was stopped while starting"));
  return false;
}

void CaptureStreamRun::stop(std::function<void()> completion) {
  bool now = false;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    delivering_ = false;
    if (threadRunning_) {
      stopCompletion_ = std::move(completion);
    } else {
      now = true;
    }
  }
  wake();
  if (now && completion) frameQueue_->post(std::move(completion));
}

void CaptureStreamRun::abandon() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    delivering_ = false;
  }
  wake();
}

bool CaptureStreamRun::stopRequested() const {
  std::lock_guard lock(mutex_);
  return stopRequested_;
}

bool CaptureStreamRun::waitForStop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return stopped_.wait_until(lock, deadline, [&] { return stopRequested_; });
}

void CaptureStreamRun::post(std::shared_ptr<const PixelBuffer> buffer,
                            std::chrono::nanoseconds presentationTime, CaptureCost cost,
                            FrameChange change) {
  ++outstanding_;
  ++complete_;
  CapturedFrame frame{FrameStatus::complete, std::move(buffer), presentationTime, cost,
                      std::move(change)};
  frameQueue_->post([self = shared_from_this(), frame = std::move(frame)]() mutable {
    bool deliver = false;
    {
      std::lock_guard lock(self->mutex_);
      deliver = self->delivering_;
    }
    --self->outstanding_;
    if (self->onWake_) self->onWake_();
    if (deliver && self->callbacks_.onFrame) self->callbacks_.onFrame(std::move(frame));
  });
}

void CaptureStreamRun::finish(const std::optional<std::string>& error) {
  bool reportError = false;
  {
    std::lock_guard lock(mutex_);
    reportError = error && !stopRequested_;
    delivering_ = false;
  }
  if (reportError && callbacks_.onStopWithError) callbacks_.onStopWithError(*error);
  std::function<void()> completion;
  {
    std::lock_guard lock(mutex_);
    threadRunning_ = false;
    completion = std::move(stopCompletion_);
  }
  // Behind every frame already posted, so no frame callback starts after it.
  if (completion) frameQueue_->post(std::move(completion));
}

void CaptureStreamRun::wake() {
  stopped_.notify_all();
  if (onWake_) onWake_();
}

}  // namespace orvel
