#pragma once
// Test helper: what a capture stream hands its callbacks (its frames and its error), kept for a
// test to wait on while it runs the stream's frame queue. A fixture derives from it and passes
// callbacks() and queue_ to the stream it makes. Thread-safe: the callbacks may come from any
// thread.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/manual_executor.hpp"
#include "platform/screen_capture.hpp"

namespace orvel::testing {

// Runs step until condition holds; false when patience ran out first.
template <typename Step, typename Condition>
bool waitUntil(Step step, Condition condition,
               std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class CapturedFrames {
 public:
  // quiet: how long no frame must come for the screen to count as still.
  explicit CapturedFrames(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  CaptureStreamCallbacks callbacks() {
    CaptureStreamCallbacks callbacks;
    callbacks.onFrame = [this](CapturedFrame frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
    };
    callbacks.onStopWithError = [this](const std::string& error) {
      std::lock_guard lock(mutex_);
      error_ = error;
    };
    return callbacks;
  }

  std::size_t frameCount() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  std::shared_ptr<const PixelBuffer> lastFrame() {
    std::lock_guard lock(mutex_);
    return frames_.empty() ? nullptr : frames_.back().buffer;
  }
  std::optional<std::string> streamError() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  void forgetStreamError() {
    std::lock_guard lock(mutex_);
    error_.reset();
  }

  // The frames until one satisfies condition.
  bool waitForFrame(const std::function<bool(const PixelBuffer&)>& condition) {
    return waitUntil([&] { queue_->runUntilIdle(); },
                     [&] {
                       const auto last = lastFrame();
                       return last && condition(*last);
                     });
  }
  // Frames until none came for a while: the screen is still.
  void waitForStillness() {
    std::size_t seen = frameCount();
    auto quietSince = std::chrono::steady_clock::now();
    waitUntil([&] { queue_->runUntilIdle(); },
              [&] {
                if (frameCount() != seen) {
                  seen = frameCount();
                  quietSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quietSince > quiet_;
              });
  }

 protected:
  const std::shared_ptr<ManualExecutor> queue_ = std::make_shared<ManualExecutor>();

 private:
  const std::chrono::milliseconds quiet_;
  std::mutex mutex_;
  std::vector<CapturedFrame> frames_;
  std::optional<std::string> error_;
};

}  // namespace orvel::testing
