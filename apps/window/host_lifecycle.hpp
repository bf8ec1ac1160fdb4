#pragma once
// Lets the model stop cleanly however the application ends. "Quit" (the tray's, SIGTERM, or
// closing the window on a desktop without a tray) stops the host, waits for its cleanup and then
// ends the application. When the application is ending anyway (the session manager asks to
// commit data at logout, or the loop is quitting), it stops the host and waits right there in a
// local event loop. Holds the model weakly, so it never keeps the model alive.
// GUI thread only.
#include <functional>
#include <memory>

#include "apps/host/host_shutdown.hpp"

namespace orvel {

class HostLifecycle {
 public:
  // endApplication ends the event loop (QCoreApplication::quit in the application).
  HostLifecycle(std::weak_ptr<HostModel> model, std::shared_ptr<Executor> main,
                std::shared_ptr<const Clock> clock, std::function<void()> endApplication);

  void quit();
  // Stops the host and returns once its cleanup is over or five seconds have passed.
  void stopAndWait();
  // The loop is ending: stop and wait unless a quit already finished that.
  void finishBeforeExit();
  bool quitting() const { return quitting_ != nullptr; }

 private:
  std::shared_ptr<HostShutdown> makeShutdown() const;

  const std::weak_ptr<HostModel> model_;
  const std::shared_ptr<Executor> main_;
  const std::shared_ptr<const Clock> clock_;
  const std::function<void()> endApplication_;
  std::shared_ptr<HostShutdown> quitting_;
};

}  // namespace orvel
