#include "apps/window/session_sections.hpp"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "apps/host/pairing_qr.hpp"

#include "apps/window/shown_text.hpp"
#include "apps/window/state_diff.hpp"
#include "apps/window/theme.hpp"

namespace orvel {

namespace {

// Dark modules on white with the four-module quiet zone, four pixels a module.
QPixmap qrPixmap(const std::string& text) {
  const auto modules = qrModules(text);
  if (modules.empty()) return {};
  constexpr int margin = qrQuietZone;
  const int side = static_cast<int>(modules.size()) + 2 * margin;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < static_cast<int>(modules.size()); ++y)
    for (int x = 0; x < static_cast<int>(modules.size()); ++x)
      if (modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
        image.setPixel(x + margin, y + margin, qRgb(0, 0, 0));
  return QPixmap::fromImage(image.scaled(side * 4, side * 4));
}

}  // namespace

PairingSection::PairingSection(std::shared_ptr<HostModel> model, QWidget* parent)
    : QGroupBox("Pair this client", parent), model_(std::move(model)) {
  setObjectName("pairing");
  secret_ = new QLineEdit(this);
  secret_->setObjectName("pairingSecret");
  secret_->setEchoMode(QLineEdit::Password);
  secret_->setReadOnly(true);
  auto* copy = new QPushButton("Copy pairing secret", this);
  copy->setObjectName("copyPairingSecret");
  auto* showCode = new QPushButton("Show QR code", this);
  showCode->setObjectName("showPairingCode");
  showCode->setCheckable(true);
  code_ = new QLabel(this);
  code_->setObjectName("pairingCode");
  code_->setVisible(false);
  auto* form = new QFormLayout;
  form->addRow("256-bit pairing secret", secret_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(showCode);
  buttons->addStretch();
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addLayout(buttons);
  column->addWidget(code_, 0, Qt::AlignLeft);
  column->addWidget(theme::caption(caption, this));
  connect(copy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(qt(model_->state().pairingCode), QClipboard::Clipboard);
  });
  connect(showCode, &QPushButton::toggled, this, [this, showCode](bool on) {
    code_->setVisible(on);
    showCode->setText(on ? "Hide QR code" : "Show QR code");
  });
}

void PairingSection::render(const HostState& now, const HostState* shown) {
  if (!changed(now, shown, &HostState::pairingCode)) return;
  secret_->setText(qt(now.pairingCode));
  code_->setPixmap(qrPixmap(now.pairingCode));
  setVisible(!now.pairingCode.empty());
}

RequestSection::RequestSection(std::shared_ptr<HostModel> model, QWidget* parent)
    : QGroupBox(parent), model_(std::move(model)) {
  setObjectName("request");
  auto* approve = new QPushButton("Approve", this);
  approve->setObjectName("approve");
  auto* reject = new QPushButton("Reject", this);
  reject->setObjectName("reject");
  auto* row = new QHBoxLayout(this);
  row->addWidget(approve);
  row->addWidget(reject);
  row->addStretch();
  connect(approve, &QPushButton::clicked, this, [this] { model_->approveSession(); });
  connect(reject, &QPushButton::clicked, this, [this] { model_->disconnect(); });
}

void RequestSection::render(const HostState& now, const HostState* shown) {
  if (!changed(now, shown, &HostState::pendingName)) return;
  setTitle("Session request: " + shownMenuText(now.pendingName.value_or(std::string())));
  setVisible(now.pendingName.has_value());
}

EncoderSection::EncoderSection(std::shared_ptr<HostModel> model, QWidget* parent)
    : QGroupBox("Live encoder — local measurements", parent), model_(std::move(model)) {
  setObjectName("encoder");
  counts_ = new QLabel(this);
  counts_->setObjectName("frames");
  counts_->setTextFormat(Qt::PlainText);
  encode_ = new QLabel(this);
  encode_->setObjectName("encodeMS");
  encode_->setTextFormat(Qt::PlainText);
  auto* disconnect = new QPushButton("Disconnect and release held keys", this);
  disconnect->setObjectName("disconnect");
  auto* column = new QVBoxLayout(this);
  column->addWidget(counts_);
  column->addWidget(encode_);
  column->addWidget(disconnect, 0, Qt::AlignLeft);
  connect(disconnect, &QPushButton::clicked, this, [this] { model_->disconnect(); });
}

void EncoderSection::render(const HostState& now, const HostState* shown) {
  if (changed(now, shown, &HostState::active)) setVisible(now.active);
  // The counters tick every second; nothing is laid out again while the section is hidden.
  if (!now.active) return;
  if (changed(now, shown, &HostState::frames) || changed(now, shown, &HostState::drops) ||
      changed(now, shown, &HostState::active))
    counts_->setText(QString("Frames encoded: %1  ·  Capture admission drops: %2")
                         .arg(now.frames)
                         .arg(now.drops));
  if (changed(now, shown, &HostState::encodeMS) || changed(now, shown, &HostState::active))
    encode_->setText(QString("Median encode: %1 ms").arg(now.encodeMS, 0, 'f', 2));
}

}  // namespace orvel
