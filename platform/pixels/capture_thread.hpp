#pragma once
// The thread a capture stream grabs on: started once, and joined when the stream goes, unless
// the stream's last owner is a callback running on that thread itself, which cannot join it.
// Thread-safe: launch and the destructor may run on different threads.
#include <mutex>
#include <thread>
#include <utility>

namespace orvel {

class CaptureThread {
 public:
  CaptureThread() = default;
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;
  ~CaptureThread() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

  template <class Function, class... Arguments>
  void launch(Function&& function, Arguments&&... arguments) {
    std::lock_guard lock(mutex_);
    thread_ = std::thread(std::forward<Function>(function), std::forward<Arguments>(arguments)...);
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace orvel
