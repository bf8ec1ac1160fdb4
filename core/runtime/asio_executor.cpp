#include "core/runtime/asio_executor.hpp"

#include "core/runtime/asio_executor_strand.hpp"

namespace orvel {

namespace {

struct RepeatingTimer : std::enable_shared_from_this<RepeatingTimer> {
  RepeatingTimer(AsioExecutor::Strand& s, Nanos every, std::function<void()> w,
                 std::shared_ptr<TimerHandle::State> st)
      : timer(s.strand), interval(every), work(std::move(w)), state(std::move(st)) {}

  void waitUntil(asio::steady_timer::time_point due) {
    timer.expires_at(due);
    timer.async_wait([self = shared_from_this()](const asio::error_code& error) {
      if (error || self->state->cancelled.load()) return;
      // Next due time follows the previous one, not the moment this ran.
      if (self->interval.count() > 0) self->waitUntil(self->timer.expiry() + self->interval);
      self->work();
    });
  }

  asio::steady_timer timer;
  Nanos interval;
  std::function<void()> work;
  std::shared_ptr<TimerHandle::State> state;
};

}  // namespace

AsioExecutor::AsioExecutor(asio::io_context& context, std::string label)
    : context_(context),
      label_(std::move(label)),
      strand_(std::make_unique<Strand>(Strand{asio::make_strand(context)})) {}

AsioExecutor::~AsioExecutor() = default;

std::shared_ptr<AsioExecutor> AsioExecutor::create(asio::io_context& context, std::string label) {
  return std::shared_ptr<AsioExecutor>(new AsioExecutor(context, std::move(label)));
}

void AsioExecutor::post(std::function<void()> work) {
  asio::post(strand_->strand, std::move(work));
}

TimerHandle AsioExecutor::postAfter(Nanos delay, std::function<void()> work) {
  return arm(delay, Nanos{0}, std::move(work));
}

TimerHandle AsioExecutor::repeatEvery(Nanos interval, std::function<void()> work) {
  if (interval.count() <= 0) interval = Nanos{1};
  return arm(interval, interval, std::move(work));
}

TimerHandle AsioExecutor::arm(Nanos first, Nanos interval, std::function<void()> work) {
  auto state = std::make_shared<TimerHandle::State>();
  auto timer = std::make_shared<RepeatingTimer>(*strand_, interval, std::move(work), state);
  // Cancelling also releases the pending wait, so a long timer does not keep the context busy.
  std::weak_ptr<RepeatingTimer> weak = timer;
  state->onCancel = [weak, strand = strand_->strand] {
    asio::post(strand, [weak] {
      if (auto t = weak.lock()) t->timer.cancel();
    });
  };
  asio::post(strand_->strand,
             [timer, due = std::chrono::steady_clock::now() + first] { timer->waitUntil(due); });
  return TimerHandle(state);
}

bool AsioExecutor::isCurrent() const {
  return strand_->strand.running_in_this_thread();
}

}  // namespace orvel
