#include "apps/window/orvel_host_app.hpp"

#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>

#include "apps/window/state_diff.hpp"
#include "core/runtime/display_text.hpp"

namespace orvel {

OrvelHostApp::OrvelHostApp(Parts parts)
    : model_(std::move(parts.model)), statusLog_(parts.statusLog) {
  lifecycle_ = std::make_shared<HostLifecycle>(
      model_, std::move(parts.main), std::move(parts.clock), std::move(parts.endApplication));
  window_ = std::make_unique<HostWindow>(model_, std::move(parts.reveal));
  window_->onClose = [this] { return mayHideOnClose(); };
  tray_ = std::make_unique<HostTray>(
      model_, [this] { open(); }, [this] { lifecycle_->quit(); });
  QObject::connect(&tray_->icon(), &QSystemTrayIcon::activated, window_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) open();
                   });
  // However the loop ends, the host is stopped and cleaned up before the process goes.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, window_.get(),
                   [this] { lifecycle_->finishBeforeExit(); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, window_.get(),
                   [this](QSessionManager&) { lifecycle_->stopAndWait(); });
  model_->onChange = [this] { render(); };
  window_->setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
  tray_->show();
  render();
}

OrvelHostApp::~OrvelHostApp() {
  model_->onChange = nullptr;
}

void OrvelHostApp::render() {
  const auto& now = model_->state();
  window_->view().render(now);
  tray_->render(now);
  if (statusLog_ && loggedStatus_ != now.status) {
    *statusLog_ << displayText(now.status) << std::endl;
    loggedStatus_ = now.status;
  }
}

void OrvelHostApp::open() {
  window_->setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
  window_->show();
  window_->raise();
  window_->activateWindow();
}

bool OrvelHostApp::mayHideOnClose() {
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  window_->setTrayAvailable(tray);
  // Without a tray nothing would be left to reach the host by: closing quits.
  if (!tray) lifecycle_->quit();
  return true;
}

}  // namespace orvel
