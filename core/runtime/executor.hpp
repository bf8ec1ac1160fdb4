#pragma once
// A serial queue: work posted to one executor runs one item at a time, in order.
// Contract: post/postAfter/repeatEvery may be called from any thread; a cancelled handle's
// work never starts afterwards (work already running finishes).
#include <atomic>
#include <functional>
#include <memory>

#include "core/runtime/clock.hpp"

namespace orvel {

class TimerHandle {
 public:
  TimerHandle() = default;
  // Cancels pending (and, for a repeating timer, every future) run. Idempotent, any thread.
  void cancel();
  bool isCancelled() const { return !state_ || state_->cancelled.load(); }

  struct State {
    std::atomic<bool> cancelled{false};
    std::function<void()> onCancel;  // set before the handle is shared, never changed
  };
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> work) = 0;
  virtual TimerHandle postAfter(Nanos delay, std::function<void()> work) = 0;
  // Runs work every interval, scheduled from the previous due time so it does not drift.
  virtual TimerHandle repeatEvery(Nanos interval, std::function<void()> work) = 0;
  // True while the calling thread is running this executor's work.
  virtual bool isCurrent() const = 0;
};

}  // namespace orvel
