#include "apps/window/host_lifecycle.hpp"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace orvel {

using namespace std::chrono_literals;

HostLifecycle::HostLifecycle(std::weak_ptr<HostModel> model, std::shared_ptr<Executor> main,
                             std::shared_ptr<const Clock> clock,
                             std::function<void()> endApplication)
    : model_(std::move(model)),
      main_(std::move(main)),
      clock_(std::move(clock)),
      endApplication_(std::move(endApplication)) {}

std::shared_ptr<HostShutdown> HostLifecycle::makeShutdown() const {
  return HostShutdown::create(model_, main_, clock_);
}

void HostLifecycle::quit() {
  if (quitting_) return;
  quitting_ = makeShutdown();
  quitting_->whenDone(endApplication_);
  quitting_->begin();
}

void HostLifecycle::stopAndWait() {
  auto shutdown = makeShutdown();
  shutdown->begin();
  if (shutdown->done()) return;
  QEventLoop loop;
  shutdown->whenDone([running = QPointer<QEventLoop>(&loop)] {
    if (running) running->quit();
  });
  // The shutdown ends itself after its patience; this only bounds a main executor that is not
  // Qt's own.
  QTimer::singleShot(
      std::chrono::duration_cast<std::chrono::milliseconds>(HostShutdown::patience) + 1s, &loop,
      &QEventLoop::quit);
  loop.exec();
}

void HostLifecycle::finishBeforeExit() {
  if (quitting_ && quitting_->done()) return;
  stopAndWait();
}

}  // namespace orvel
