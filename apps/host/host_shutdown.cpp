#include "apps/host/host_shutdown.hpp"

namespace orvel {

std::shared_ptr<HostShutdown> HostShutdown::create(std::weak_ptr<HostModel> model,
                                                   std::shared_ptr<Executor> main,
                                                   std::shared_ptr<const Clock> clock) {
  return std::shared_ptr<HostShutdown>(
      new HostShutdown(std::move(model), std::move(main), std::move(clock)));
}

void HostShutdown::begin() {
  if (started_) return;
  started_ = true;
  if (auto model = model_.lock()) model->stopHost();
  deadline_ = clock_->monotonicNanos() + static_cast<std::uint64_t>(patience.count());
  waitForCleanup();
}

void HostShutdown::waitForCleanup() {
  auto model = model_.lock();
  if (!model || !model->cleaningUp()) return finish();
  if (clock_->monotonicNanos() >= deadline_) {
    // A capture that does not stop in time still leaves nothing changed behind.
    model->finishCleanup();
    return finish();
  }
  poll_ = main_->postAfter(pollInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->waitForCleanup();
  });
}

void HostShutdown::whenDone(std::function<void()> then) {
  if (done_)
    then();
  else
    waiters_.push_back(std::move(then));
}

void HostShutdown::finish() {
  done_ = true;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& then : waiters) then();
}

}  // namespace orvel
