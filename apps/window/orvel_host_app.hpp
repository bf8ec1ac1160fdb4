#pragma once
// The application shell: the one HostModel for the life of the process, the window, the tray
// item and the lifecycle. One adapter turns the model's change signal into a render of the
// window and the tray (each touches only what changed) and a line on the status log.
// GUI thread only; the model's main executor is this thread's event loop.
#include <QObject>
#include <memory>
#include <optional>
#include <ostream>

#include "apps/window/host_lifecycle.hpp"
#include "apps/window/host_tray.hpp"
#include "apps/window/host_window.hpp"

namespace orvel {

class OrvelHostApp {
 public:
  struct Parts {
    std::shared_ptr<HostModel> model;
    std::shared_ptr<Executor> main;
    std::shared_ptr<const Clock> clock;
    std::function<void()> endApplication;
    PermissionsSection::Reveal reveal;
    std::ostream* statusLog = nullptr;  // each new status as one line, when set
  };

  explicit OrvelHostApp(Parts parts);
  ~OrvelHostApp();
  OrvelHostApp(const OrvelHostApp&) = delete;
  OrvelHostApp& operator=(const OrvelHostApp&) = delete;

  // "Open ORVEL Host": shows the window and brings it to the front.
  void open();
  HostWindow& window() { return *window_; }
  HostTray& tray() { return *tray_; }
  HostLifecycle& lifecycle() { return *lifecycle_; }
  std::weak_ptr<HostLifecycle> lifecycleHandle() const { return lifecycle_; }

 private:
  void render();
  bool mayHideOnClose();

  const std::shared_ptr<HostModel> model_;
  std::ostream* const statusLog_;
  std::shared_ptr<HostLifecycle> lifecycle_;
  std::unique_ptr<HostWindow> window_;
  std::unique_ptr<HostTray> tray_;
  std::optional<std::string> loggedStatus_;
};

}  // namespace orvel
