#include "apps/window/connection_section.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "apps/window/shown_text.hpp"
#include "apps/window/state_diff.hpp"

namespace orvel {

ConnectionSection::ConnectionSection(std::shared_ptr<HostModel> model, QWidget* parent)
    : QGroupBox("Connection", parent), model_(std::move(model)) {
  setObjectName("connection");
  bindAddress_ = new QLineEdit(this);
  bindAddress_->setObjectName("bindAddress");
  allowLocalNetwork_ = new QCheckBox("Allow direct local-network connections", this);
  allowLocalNetwork_->setObjectName("allowLocalNetwork");
  display_ = new QComboBox(this);
  display_->setObjectName("display");
  auto* refresh = new QPushButton("Refresh displays", this);
  refresh->setObjectName("refreshDisplays");
  auto* revoke = new QPushButton("Revoke pairing", this);
  revoke->setObjectName("revokePairing");
  startStop_ = new QPushButton(this);
  startStop_->setObjectName("startStop");
  startStop_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* form = new QFormLayout;
  form->addRow("IPv4 bind address on this computer", bindAddress_);
  form->addRow(allowLocalNetwork_);
  form->addRow("Capture display", display_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh);
  buttons->addWidget(revoke);
  buttons->addStretch();
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addLayout(buttons);
  column->addWidget(startStop_);

  // Only the user's own edits call the model; render() sets widgets without signals of these.
  connect(bindAddress_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_->setBindAddress(text.toStdString()); });
  connect(allowLocalNetwork_, &QCheckBox::clicked, this,
          [this](bool on) { model_->setAllowLocalNetwork(on); });
  connect(display_, &QComboBox::activated, this,
          [this](int index) { model_->setSelectedDisplay(display_->itemData(index).toUInt()); });
  connect(refresh, &QPushButton::clicked, this, [this] { model_->refreshDisplays(); });
  connect(revoke, &QPushButton::clicked, this, [this] { model_->revokePairing(); });
  connect(startStop_, &QPushButton::clicked, this, [this] {
    if (model_->state().running)
      model_->stopHost();
    else
      model_->startHost();
  });
}

void ConnectionSection::render(const HostState& now, const HostState* shown) {
  if (changed(now, shown, &HostState::bindAddress) && bindAddress_->text() != qt(now.bindAddress))
    bindAddress_->setText(qt(now.bindAddress));
  if (changed(now, shown, &HostState::allowLocalNetwork))
    allowLocalNetwork_->setChecked(now.allowLocalNetwork);
  if (changed(now, shown, &HostState::running)) {
    bindAddress_->setEnabled(!now.running);
    allowLocalNetwork_->setEnabled(!now.running);
    startStop_->setText(now.running ? stopText : startText);
  }
  if (changed(now, shown, &HostState::displays)) {
    display_->clear();
    for (const auto& option : now.displays) display_->addItem(shownText(option.name), option.id);
  }
  if (changed(now, shown, &HostState::displays) || changed(now, shown, &HostState::selectedDisplay))
    display_->setCurrentIndex(display_->findData(now.selectedDisplay));
  if (changed(now, shown, &HostState::active)) display_->setEnabled(!now.active);
}

}  // namespace orvel
