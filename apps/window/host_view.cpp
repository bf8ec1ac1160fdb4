#include "apps/window/host_view.hpp"

#include <QVBoxLayout>

namespace orvel {

HostView::HostView(std::shared_ptr<HostModel> model, PermissionsSection::Reveal reveal,
                   QWidget* parent)
    : QWidget(parent) {
  setObjectName("hostView");
  header_ = new HostHeader(this);
  connection_ = new ConnectionSection(model, this);
  permissions_ = new PermissionsSection(model, std::move(reveal), this);
  pairing_ = new PairingSection(model, this);
  request_ = new RequestSection(model, this);
  encoder_ = new EncoderSection(model, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(10);
  column->addWidget(header_);
  for (QWidget* section :
       std::initializer_list<QWidget*>{connection_, permissions_, pairing_, request_, encoder_}) {
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(12, 0, 12, 0);
    inset->addWidget(section);
    column->addLayout(inset);
  }
  column->addStretch();
  render(model->state());
}

void HostView::render(const HostState& now) {
  const HostState* shown = shown_ ? &*shown_ : nullptr;
  if (shown && *shown == now) return;
  header_->render(now, shown);
  connection_->render(now, shown);
  permissions_->render(now, shown);
  pairing_->render(now, shown);
  request_->render(now, shown);
  encoder_->render(now, shown);
  shown_ = now;
}

}  // namespace orvel
