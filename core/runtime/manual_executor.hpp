#pragma once
// Executor on virtual time for tests. Nothing runs until the test calls runUntilIdle() or
// advance(); advancing runs due work in time order, ties in posting order, and moves the
// shared ManualClock to each item's due time before running it.
// Thread-safe: work may be posted from any thread; run it from one thread only.
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/runtime/executor.hpp"

namespace orvel {

class ManualExecutor final : public Executor {
 public:
  explicit ManualExecutor(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());

  void post(std::function<void()> work) override;
  TimerHandle postAfter(Nanos delay, std::function<void()> work) override;
  TimerHandle repeatEvery(Nanos interval, std::function<void()> work) override;
  bool isCurrent() const override;

  // Runs everything due now, including work that due work posts for now. Returns items run.
  std::size_t runUntilIdle();
  // Moves virtual time forward by delta, running due work on the way.
  std::size_t advance(Nanos delta);
  std::size_t pendingCount() const;

  const std::shared_ptr<ManualClock>& clock() const { return clock_; }

 private:
  struct Item {
    std::function<void()> work;
    std::shared_ptr<TimerHandle::State> state;  // null for plain posts
    Nanos interval{0};                          // non-zero for repeating timers
  };
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // due time, posting order

  TimerHandle schedule(std::uint64_t due, Nanos interval, std::function<void()> work);
  bool runNextDueBy(std::uint64_t limit);

  std::shared_ptr<ManualClock> clock_;
  mutable std::mutex mutex_;
  std::map<Key, Item> items_;
  std::uint64_t nextOrder_ = 0;
  std::thread::id runner_;
};

}  // namespace orvel
