#pragma once
// "Permissions — controlled by the X server": what this X session grants, the last error, and
// the switches that shape a session (virtual desktop, display matching, encoder, input,
// clipboard, files, unattended pairing). The X server cannot be asked for a permission: the two
// "How to allow" buttons say what the X session has to provide and show the summary again.
// GUI thread only.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "host/session/host_model.hpp"

namespace orvel {

class PermissionsSection final : public QGroupBox {
 public:
  using Reveal = std::function<void(const std::filesystem::path&)>;

  static constexpr const char* virtualDesktopCaption =
      "The virtual desktop widens this X screen by an area of the client's size, declared as an "
      "extra RandR monitor, and takes it away when the session ends. Enable only if your window "
      "manager copes with a monitor that comes and goes.";
  static constexpr const char* filesCaption =
      "Received files go to Downloads/ORVEL and the clipboard. To send a file, copy one file in "
      "the file manager, then choose Paste from Mac in ORVEL on iPad. Files are never opened "
      "automatically.";
  static constexpr const char* unattendedCaption =
      "This choice is saved. The pairing secret is still required. Turn this off to approve "
      "each connection; revoke pairing to remove saved access.";
  static constexpr const char* screenRecordingHelp =
      "On Linux, screen capture means reading this X display: ORVEL Host needs access to the "
      "X server in DISPLAY (run it inside your desktop session, or allow it with xhost "
      "+SI:localuser:$USER) and captures through the MIT-SHM (XShm) extension. Nothing is "
      "asked for; the status above is read again.";
  static constexpr const char* accessibilityHelp =
      "On Linux, remote keyboard and pointer need the X server's XTEST extension, and display "
      "matching needs RandR. Nothing is asked for: start the X server with these extensions if "
      "the status above says not granted.";

  // reveal shows a received file in the desktop's file manager.
  PermissionsSection(std::shared_ptr<HostModel> model, Reveal reveal, QWidget* parent);
  void render(const HostState& now, const HostState* shown);

 private:
  QCheckBox* toggle(const char* name, const char* text, void (HostModel::*setter)(bool));

  const std::shared_ptr<HostModel> model_;
  const Reveal reveal_;
  QLabel* desktop_ = nullptr;
  QLabel* summary_;
  QLabel* error_;
  QCheckBox* virtualDesktop_;
  QCheckBox* matchMonitor_;
  QLabel* displayStatus_;
  QCheckBox* lowLatency_;
  QCheckBox* allowInput_;
  QCheckBox* clipboard_;
  QCheckBox* fileTransfer_;
  QLabel* fileTransferStatus_;
  QPushButton* showReceived_;
  QCheckBox* unattended_;
  QLabel* requestHelp_;
};

}  // namespace orvel
