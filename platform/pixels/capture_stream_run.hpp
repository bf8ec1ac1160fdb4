#pragma once
// What every capture stream with a thread of its own shares: the run state behind start and
// stop, frames posted onto the frame queue (counted until they ran there, handed on only while
// the stream runs), and the thread's end, which reports an error unless stop came first and
// runs stop's completion behind every frame already posted.
// Thread-safe: one mutex guards the run state, never held while calling out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_capture.hpp"

namespace orvel {

// Why a stream cannot be made with these, or nothing when it can.
std::optional<std::string> invalidStreamRequest(const CaptureConfiguration& configuration,
                                                const std::shared_ptr<Executor>& frameQueue);

// Made with std::make_shared: posted frames keep it alive.
class CaptureStreamRun : public std::enable_shared_from_this<CaptureStreamRun> {
 public:
  using StartCompletion = std::function<void(std::optional<std::string> error)>;

  // onWake (any thread) runs when stop is asked for and when the frame queue took a frame.
  CaptureStreamRun(CaptureConfiguration configuration, std::shared_ptr<Executor> frameQueue,
                   CaptureStreamCallbacks callbacks, std::function<void()> onWake = {});

  const CaptureConfiguration& configuration() const { return configuration_; }

  // The first half of start: false, with completion told why, when the stream was started or
  // stopped before.
  bool claimStart(const StartCompletion& completion);
  // The second half, right before the thread starts: false, with completion told, when stop
  // came meanwhile. Frames are handed on from now.
  bool markRunning(const StartCompletion& completion);
  // CaptureStream::stop.
  void stop(std::function<void()> completion);
  // The stream is going away: nothing more is handed on and the thread ends.
  void abandon();

  bool stopRequested() const;
  // Waits until deadline or stop; true on stop.
  bool waitForStop(std::chrono::steady_clock::time_point deadline);

  // Frames posted and not yet run on the frame queue.
  int outstanding() const { return outstanding_.load(); }
  std::uint64_t complete() const { return complete_.load(); }
  void post(std::shared_ptr<const PixelBuffer> buffer, std::chrono::nanoseconds presentationTime,
            CaptureCost cost = {}, FrameChange change = {});

  // On the capture thread, as it ends; error absent when it ended because stop was asked.
  void finish(const std::optional<std::string>& error);

 private:
  void wake();

  const CaptureConfiguration configuration_;
  const std::shared_ptr<Executor> frameQueue_;
  const CaptureStreamCallbacks callbacks_;
  const std::function<void()> onWake_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool started_ = false;
  bool stopRequested_ = false;
  bool threadRunning_ = false;
  bool delivering_ = false;
  std::function<void()> stopCompletion_;

  std::atomic<int> outstanding_{0};
  std::atomic<std::uint64_t> complete_{0};
};

}  // namespace orvel
