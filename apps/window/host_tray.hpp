#pragma once
// The tray item "ORVEL": its menu holds the status line, "Open ORVEL Host", "Approve session"
// (only while a request waits), "Disconnect" (enabled only while a session streams), "Stop host"
// and "Quit". It exists while the window is closed, so the host keeps running without it.
// GUI thread only.
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

#include "host/session/host_model.hpp"

namespace orvel {

class HostTray {
 public:
  static constexpr const char* title = "ORVEL";

  // open brings the window to the front; quit stops the host and ends the application.
  HostTray(std::shared_ptr<HostModel> model, std::function<void()> open,
           std::function<void()> quit);
  void render(const HostState& now);
  void show() { icon_.show(); }

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return menu_; }
  QAction* status() const { return status_; }
  QAction* approve() const { return approve_; }
  QAction* disconnect() const { return disconnect_; }

 private:
  const std::shared_ptr<HostModel> model_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  QAction* status_;
  QAction* approve_;
  QAction* disconnect_;
  std::optional<HostState> shown_;
};

}  // namespace orvel
