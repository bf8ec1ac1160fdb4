#include "apps/window/host_window.hpp"

#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "apps/window/theme.hpp"

namespace orvel {

HostWindow::HostWindow(std::shared_ptr<HostModel> model, PermissionsSection::Reveal reveal) {
  setObjectName("hostWindow");
  setWindowTitle(title);
  setWindowIcon(theme::logoIcon());
  setMinimumSize(minimumWidth, minimumHeight);
  resize(minimumWidth + 60, 820);

  view_ = new HostView(std::move(model), std::move(reveal), nullptr);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(view_);
  // The form sits on the window's own background.
  scroll->viewport()->setAutoFillBackground(false);
  view_->setAutoFillBackground(false);

  noTray_ = theme::caption(noTrayText, this);
  noTray_->setObjectName("noTray");
  noTray_->setContentsMargins(12, 4, 12, 8);
  noTray_->hide();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(scroll);
  column->addWidget(noTray_);
}

void HostWindow::setTrayAvailable(bool available) {
  noTray_->setVisible(!available);
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (!onClose || onClose())
    event->accept();
  else
    event->ignore();
}

}  // namespace orvel
