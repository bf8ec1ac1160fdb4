#include "apps/window/qt_executor.hpp"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace orvel {

namespace {

// Whole milliseconds, rounded up so that work never runs before it is due.
std::chrono::milliseconds roundedUp(Nanos delay) {
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Nanos{0}));
}

}  // namespace

std::shared_ptr<QtExecutor> QtExecutor::create(QObject* context) {
  return std::shared_ptr<QtExecutor>(new QtExecutor(context));
}

void QtExecutor::post(std::function<void()> work) {
  // QPointer is read off the GUI thread here; a context destroyed meanwhile drops the call.
  if (QObject* context = context_.data())
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

TimerHandle QtExecutor::postAfter(Nanos delay, std::function<void()> work) {
  return arm(delay, Nanos{0}, std::move(work));
}

TimerHandle QtExecutor::repeatEvery(Nanos interval, std::function<void()> work) {
  return arm(interval, std::max(interval, Nanos{std::chrono::milliseconds(1)}), std::move(work));
}

TimerHandle QtExecutor::arm(Nanos first, Nanos interval, std::function<void()> work) {
  auto state = std::make_shared<TimerHandle::State>();
  // The timer exists on the GUI thread only; cancelling from elsewhere hops there to delete it.
  auto timer = std::make_shared<QPointer<QTimer>>();
  QPointer<QObject> context = context_;
  state->onCancel = [context, timer] {
    if (QObject* target = context.data())
      QMetaObject::invokeMethod(
          target,
          [timer] {
            // Deleted later: cancel may come from the timer's own work.
            if (QTimer* t = timer->data()) {
              t->stop();
              t->deleteLater();
            }
          },
          Qt::QueuedConnection);
  };
  const bool repeating = interval.count() > 0;
  auto start = [context, timer, state, first, interval, repeating,
                work = std::move(work)]() mutable {
    if (state->cancelled.load() || !context) return;
    auto* t = new QTimer(context.data());
    *timer = t;
    t->setTimerType(Qt::PreciseTimer);
    t->setSingleShot(true);
    t->setInterval(roundedUp(first));
    QObject::connect(t, &QTimer::timeout, t,
                     [t, state, interval, repeating, work = std::move(work)] {
                       if (state->cancelled.load()) return;
                       if (repeating && t->isSingleShot()) {
                         // The first run came after the first delay; now every interval.
                         t->setSingleShot(false);
                         t->start(roundedUp(interval));
                       } else if (!repeating) {
                         t->deleteLater();
                       }
                       work();
                     });
    t->start();
  };
  if (isCurrent())
    start();
  else if (context)
    QMetaObject::invokeMethod(context.data(), std::move(start), Qt::QueuedConnection);
  return TimerHandle(std::move(state));
}

bool QtExecutor::isCurrent() const {
  QObject* context = context_.data();
  return context && QThread::currentThread() == context->thread();
}

}  // namespace orvel
