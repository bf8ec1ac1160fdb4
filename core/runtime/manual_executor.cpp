#include "core/runtime/manual_executor.hpp"

namespace orvel {

ManualExecutor::ManualExecutor(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

void ManualExecutor::post(std::function<void()> work) {
  schedule(clock_->monotonicNanos(), Nanos{0}, std::move(work));
}

TimerHandle ManualExecutor::postAfter(Nanos delay, std::function<void()> work) {
  const auto d = delay.count() > 0 ? static_cast<std::uint64_t>(delay.count()) : 0;
  return schedule(clock_->monotonicNanos() + d, Nanos{0}, std::move(work));
}

TimerHandle ManualExecutor::repeatEvery(Nanos interval, std::function<void()> work) {
  if (interval.count() <= 0) interval = Nanos{1};
  return schedule(clock_->monotonicNanos() + static_cast<std::uint64_t>(interval.count()), interval,
                  std::move(work));
}

bool ManualExecutor::isCurrent() const {
  std::lock_guard lock(mutex_);
  return runner_ == std::this_thread::get_id();
}

TimerHandle ManualExecutor::schedule(std::uint64_t due, Nanos interval,
                                     std::function<void()> work) {
  auto state = std::make_shared<TimerHandle::State>();
  std::lock_guard lock(mutex_);
  items_.emplace(Key{due, nextOrder_++}, Item{std::move(work), state, interval});
  return TimerHandle(state);
}

bool ManualExecutor::runNextDueBy(std::uint64_t limit) {
  Item item;
  std::uint64_t due = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = items_.begin();
    while (it != items_.end() && it->second.state->cancelled.load()) it = items_.erase(it);
    if (it == items_.end() || it->first.first > limit) return false;
    due = it->first.first;
    item = std::move(it->second);
    items_.erase(it);
    if (item.interval.count() > 0) {
      // Re-arm from the due time, not from "now", so repeating work does not drift.
      items_.emplace(Key{due + static_cast<std::uint64_t>(item.interval.count()), nextOrder_++},
                     Item{item.work, item.state, item.interval});
    }
    runner_ = std::this_thread::get_id();
  }
  if (due > clock_->monotonicNanos()) clock_->set(due);
  item.work();
  std::lock_guard lock(mutex_);
  runner_ = {};
  return true;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t ran = 0;
  while (runNextDueBy(clock_->monotonicNanos())) ++ran;
  return ran;
}

std::size_t ManualExecutor::advance(Nanos delta) {
  const std::uint64_t end = clock_->monotonicNanos() +
                            static_cast<std::uint64_t>(std::max<std::int64_t>(0, delta.count()));
  std::size_t ran = 0;
  while (runNextDueBy(end)) ++ran;
  if (clock_->monotonicNanos() < end) clock_->set(end);
  return ran;
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [key, item] : items_)
    if (!item.state->cancelled.load()) ++count;
  return count;
}

}  // namespace orvel
