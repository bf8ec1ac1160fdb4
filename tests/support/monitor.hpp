#pragma once
// State that a test shares with the queues reporting to it: changed under one mutex, and waited
// for with a bound that only a failing test reaches.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvel::testing {

class Monitor {
 public:
  static constexpr auto patience = std::chrono::seconds(10);

  template <class F>
  void update(F&& change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  // False when done is still false after patience.
  template <class P>
  bool waitFor(P done, std::chrono::milliseconds bound = patience) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, done);
  }
  template <class F>
  auto read(F&& get) const {
    std::lock_guard lock(mutex_);
    return get();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

}  // namespace orvel::testing
