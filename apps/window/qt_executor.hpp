#pragma once
// The main executor on Qt's event loop: posted work is a queued call on the GUI thread, delayed
// and repeating work a precise QTimer there. A repeating QTimer keeps its schedule from the
// previous due time, so it does not drift.
// Thread-safe: post, postAfter and repeatEvery may come from any thread (the network and
// capture queues hop back through post). Work posted after the context object is gone, or after
// the event loop has ended for good, never runs.
#include <QObject>
#include <QPointer>
#include <memory>

#include "core/runtime/executor.hpp"

namespace orvel {

class QtExecutor final : public Executor {
 public:
  // context lives on the GUI thread (the application object, for instance); work runs there.
  static std::shared_ptr<QtExecutor> create(QObject* context);

  void post(std::function<void()> work) override;
  TimerHandle postAfter(Nanos delay, std::function<void()> work) override;
  TimerHandle repeatEvery(Nanos interval, std::function<void()> work) override;
  bool isCurrent() const override;

 private:
  explicit QtExecutor(QObject* context) : context_(context) {}
  TimerHandle arm(Nanos first, Nanos interval, std::function<void()> work);

  const QPointer<QObject> context_;
};

}  // namespace orvel
