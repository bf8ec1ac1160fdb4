#include "apps/window/permissions_section.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "apps/window/shown_text.hpp"
#include "apps/window/state_diff.hpp"
#include "apps/window/theme.hpp"

namespace orvel {

QCheckBox* PermissionsSection::toggle(const char* name, const char* text,
                                      void (HostModel::*setter)(bool)) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(name);
  // clicked comes from the user only, so render() never calls back into the model.
  connect(box, &QCheckBox::clicked, this, [this, setter](bool on) { ((*model_).*setter)(on); });
  return box;
}

PermissionsSection::PermissionsSection(std::shared_ptr<HostModel> model, Reveal reveal,
                                       QWidget* parent)
    : QGroupBox("Permissions — controlled by the X server", parent),
      model_(std::move(model)),
      reveal_(std::move(reveal)) {
  setObjectName("permissions");
  summary_ = theme::caption(QString(), this);
  summary_->setObjectName("permissionSummary");
  desktop_ = theme::caption(QString(), this);
  desktop_->setObjectName("desktopSummary");
  desktop_->hide();
  auto* refresh = new QPushButton("Refresh permission status", this);
  refresh->setObjectName("refreshPermissions");
  error_ = theme::errorCaption(this);
  error_->setObjectName("lastError");
  virtualDesktop_ =
      toggle("useVirtualDisplay", "Create a monitor-sized virtual desktop (experimental)",
             &HostModel::setUseVirtualDisplay);
  matchMonitor_ = toggle("matchMonitor", "Match monitor using supported display modes",
                         &HostModel::setMatchMonitor);
  displayStatus_ = theme::caption(QString(), this);
  displayStatus_->setObjectName("displayStatus");
  lowLatency_ = toggle("preferLowLatencyEncoder", "Low-latency encoding",
                       &HostModel::setPreferLowLatencyEncoder);
  allowInput_ =
      toggle("allowInput", "Allow remote keyboard and pointer", &HostModel::setAllowInput);
  clipboard_ = toggle("clipboardEnabled", "Sync plain-text clipboard during approved sessions",
                      &HostModel::setClipboardEnabled);
  fileTransfer_ = toggle("fileTransferEnabled", "Allow file transfer with paired iPad",
                         &HostModel::setFileTransferEnabled);
  fileTransferStatus_ = theme::caption(QString(), this);
  fileTransferStatus_->setObjectName("fileTransferStatus");
  showReceived_ = new QPushButton("Show received file in the file manager", this);
  showReceived_->setObjectName("showReceivedFile");
  unattended_ = toggle("unattended", "Let saved pairing connect without approval on this computer",
                       &HostModel::setUnattended);
  auto* screenRecording = new QPushButton("How to allow screen capture", this);
  screenRecording->setObjectName("requestScreenRecording");
  auto* accessibility = new QPushButton("How to allow remote input", this);
  accessibility->setObjectName("requestAccessibility");
  requestHelp_ = theme::caption(QString(), this);
  requestHelp_->setObjectName("requestHelp");
  requestHelp_->hide();

  auto* column = new QVBoxLayout(this);
  column->addWidget(summary_);
  column->addWidget(desktop_);
  column->addWidget(refresh, 0, Qt::AlignLeft);
  column->addWidget(error_);
  column->addWidget(virtualDesktop_);
  column->addWidget(theme::caption(virtualDesktopCaption, this));
  column->addWidget(matchMonitor_);
  column->addWidget(displayStatus_);
  column->addWidget(lowLatency_);
  column->addWidget(allowInput_);
  column->addWidget(clipboard_);
  column->addWidget(fileTransfer_);
  column->addWidget(theme::caption(filesCaption, this));
  column->addWidget(fileTransferStatus_);
  column->addWidget(showReceived_, 0, Qt::AlignLeft);
  column->addWidget(unattended_);
  column->addWidget(theme::caption(unattendedCaption, this));
  auto* requests = new QHBoxLayout;
  requests->addWidget(screenRecording);
  requests->addWidget(accessibility);
  requests->addStretch();
  column->addLayout(requests);
  column->addWidget(requestHelp_);

  connect(refresh, &QPushButton::clicked, this, [this] { model_->refreshPermissions(); });
  connect(showReceived_, &QPushButton::clicked, this, [this] {
    if (const auto& file = model_->state().receivedFile) reveal_(*file);
  });
  connect(screenRecording, &QPushButton::clicked, this, [this] {
    requestHelp_->setText(screenRecordingHelp);
    requestHelp_->show();
    model_->requestScreenRecording();
  });
  connect(accessibility, &QPushButton::clicked, this, [this] {
    requestHelp_->setText(accessibilityHelp);
    requestHelp_->show();
    model_->requestAccessibility();
  });
}

void PermissionsSection::render(const HostState& now, const HostState* shown) {
  if (changed(now, shown, &HostState::permissionSummary))
    summary_->setText(shownText(now.permissionSummary));
  if (changed(now, shown, &HostState::desktopSummary)) {
    desktop_->setText(QString::fromStdString(now.desktopSummary));
    desktop_->setVisible(!now.desktopSummary.empty());
  }
  if (changed(now, shown, &HostState::lastError)) {
    error_->setText(shownText(now.lastError));
    error_->setVisible(!now.lastError.empty());
  }
  if (changed(now, shown, &HostState::useVirtualDisplay))
    virtualDesktop_->setChecked(now.useVirtualDisplay);
  if (changed(now, shown, &HostState::matchMonitor)) matchMonitor_->setChecked(now.matchMonitor);
  if (changed(now, shown, &HostState::displayStatus)) {
    displayStatus_->setText(shownText(now.displayStatus));
    displayStatus_->setVisible(!now.displayStatus.empty());
  }
  if (changed(now, shown, &HostState::preferLowLatencyEncoder))
    lowLatency_->setChecked(now.preferLowLatencyEncoder);
  if (changed(now, shown, &HostState::active)) virtualDesktop_->setEnabled(!now.active);
  if (changed(now, shown, &HostState::active) || changed(now, shown, &HostState::pendingName))
    lowLatency_->setEnabled(!now.active && !now.pendingName);
  if (changed(now, shown, &HostState::allowInput)) allowInput_->setChecked(now.allowInput);
  if (changed(now, shown, &HostState::clipboardEnabled))
    clipboard_->setChecked(now.clipboardEnabled);
  if (changed(now, shown, &HostState::fileTransferEnabled))
    fileTransfer_->setChecked(now.fileTransferEnabled);
  if (changed(now, shown, &HostState::fileTransferStatus))
    fileTransferStatus_->setText(shownText(now.fileTransferStatus));
  if (changed(now, shown, &HostState::receivedFile))
    showReceived_->setVisible(now.receivedFile.has_value());
  if (changed(now, shown, &HostState::unattended)) unattended_->setChecked(now.unattended);
}

}  // namespace orvel
