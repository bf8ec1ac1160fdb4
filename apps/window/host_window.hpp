#pragma once
// The main window "ORVEL Host": the form in a scroll area, and a note when the desktop has no
// tray (closing the window then quits). What closing does is the application's decision.
// GUI thread only.
#include <QLabel>
#include <QWidget>
#include <functional>

#include "apps/window/host_view.hpp"

namespace orvel {

class HostWindow final : public QWidget {
 public:
  static constexpr const char* title = "ORVEL Host";
  static constexpr int minimumWidth = 560;
  static constexpr int minimumHeight = 590;
  static constexpr const char* noTrayText =
      "This desktop has no system tray: closing this window stops the host and quits.";

  HostWindow(std::shared_ptr<HostModel> model, PermissionsSection::Reveal reveal);
  HostView& view() { return *view_; }
  void setTrayAvailable(bool available);
  // Answers whether a close request may just hide the window; false keeps it open.
  std::function<bool()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  HostView* view_;
  QLabel* noTray_;
};

}  // namespace orvel
