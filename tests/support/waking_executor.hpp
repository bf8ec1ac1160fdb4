#pragma once
// Test support: a ManualExecutor on virtual time whose posts wake a waiting test, so a test
// that waits for real network traffic sleeps until work arrives instead of polling.
// Thread-safe like ManualExecutor: post from any thread, run from the test thread only.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/runtime/manual_executor.hpp"

namespace orvel::testing {

class WakingExecutor final : public Executor {
 public:
  void post(std::function<void()> work) override {
    inner_.post(std::move(work));
    wake();
  }
  TimerHandle postAfter(Nanos delay, std::function<void()> work) override {
    return inner_.postAfter(delay, std::move(work));
  }
  TimerHandle repeatEvery(Nanos interval, std::function<void()> work) override {
    return inner_.repeatEvery(interval, std::move(work));
  }
  bool isCurrent() const override { return inner_.isCurrent(); }

  std::size_t runUntilIdle() { return inner_.runUntilIdle(); }
  std::size_t advance(Nanos delta) { return inner_.advance(delta); }
  const std::shared_ptr<ManualClock>& clock() const { return inner_.clock(); }

  // For a condition that another thread changes without posting.
  void wake() {
    {
      std::lock_guard lock(mutex_);
      ++wakes_;
    }
    changed_.notify_all();
  }

  // Runs due work until done() holds, sleeping between rounds until something is posted.
  // The limit only bounds a failure; a passing test never reaches it.
  template <class Done>
  bool runUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = wakes_;
      }
      inner_.runUntilIdle();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, end, [&] { return wakes_ != seen; })) {
        lock.unlock();
        inner_.runUntilIdle();
        return done();
      }
    }
  }

 private:
  ManualExecutor inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t wakes_ = 0;
};

}  // namespace orvel::testing
