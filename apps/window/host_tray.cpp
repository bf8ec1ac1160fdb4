#include "apps/window/host_tray.hpp"

#include "apps/window/shown_text.hpp"
#include "apps/window/state_diff.hpp"
#include "apps/window/theme.hpp"

namespace orvel {

HostTray::HostTray(std::shared_ptr<HostModel> model, std::function<void()> open,
                   std::function<void()> quit)
    : model_(std::move(model)) {
  menu_.setTitle(title);
  status_ = menu_.addAction(QString());
  status_->setEnabled(false);
  menu_.addAction("Open ORVEL Host", std::move(open));
  approve_ = menu_.addAction("Approve session", [this] { model_->approveSession(); });
  disconnect_ = menu_.addAction("Disconnect", [this] { model_->disconnect(); });
  menu_.addAction("Stop host", [this] { model_->stopHost(); });
  menu_.addAction("Quit", std::move(quit));

  icon_.setIcon(theme::logoIcon());
  icon_.setToolTip(title);
  icon_.setContextMenu(&menu_);
  render(model_->state());
}

void HostTray::render(const HostState& now) {
  const HostState* shown = shown_ ? &*shown_ : nullptr;
  if (changed(now, shown, &HostState::status)) {
    status_->setText(shownMenuText(now.status));
    icon_.setToolTip(plainToolTip(QString(title) + " — " + shownText(now.status)));
  }
  if (changed(now, shown, &HostState::pendingName))
    approve_->setVisible(now.pendingName.has_value());
  if (changed(now, shown, &HostState::active)) disconnect_->setEnabled(now.active);
  shown_ = now;
}

}  // namespace orvel
