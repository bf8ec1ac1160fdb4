#pragma once
// orvel-viewer as a whole: the pairing secret, the connection and its reconnects, the picture
// and the status overlay, input, clipboard text both ways, dropped files sent one after another
// and received files kept in the download folder, and the messages the user sees.
// Confined to the GUI thread.
#include <QTimer>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "apps/viewer/clipboard_bridge.hpp"
#include "apps/viewer/viewer_connection.hpp"
#include "apps/viewer/viewer_options.hpp"
#include "apps/viewer/viewer_status.hpp"
#include "apps/viewer/viewer_widget.hpp"
#include "core/security/credential_items.hpp"

namespace orvel {

class Viewer {
 public:
  // items is the credential store the secret is kept in; downloads where received files go.
  Viewer(ViewerOptions options, std::shared_ptr<CredentialItems> items,
         std::filesystem::path downloads);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Shows the window, finds the secret (file, store, else the pairing dialog) and connects.
  void start();
  // Says goodbye; prints the --stats summary.
  void finish();

  ViewerWidget& widget() { return *widget_; }
  // Offers files as a drop on the window does.
  void sendFiles(std::vector<std::filesystem::path> files);

 private:
  void connect();
  bool pair();  // the dialog; false when the user gave up
  // Takes pasted text as the secret and keeps it; what went wrong, if anything (a secret that
  // cannot be kept is still taken).
  std::optional<std::string> adopt(const std::string& text);
  void accepted(const SessionInfo& info);
  void ended(const std::optional<std::string>& error);
  void frameReady();
  void statistics(const ClientStatistics& statistics);
  void fileEvent(const FileTransferEvent& event);
  void sendNextFile();
  void command(ViewerWidget::Command command);
  void showNote(std::string text);  // for a few seconds
  void refreshMessage();
  ClientConfig config() const;

  const ViewerOptions options_;
  const std::shared_ptr<CredentialItems> items_;
  const std::filesystem::path downloads_;
  const std::string account_;
  std::unique_ptr<ViewerWidget> widget_;
  std::unique_ptr<ViewerConnection> connection_;
  std::optional<Bytes> secret_;
  ViewerStatus status_;
  bool overlay_ = false;
  bool sized_ = false;   // the window took the picture's size once
  int retriesLeft_ = 0;  // of a reconnect the user asked for
  ClipboardBridge clipboard_;
  std::deque<std::filesystem::path> files_;
  bool sending_ = false;
  std::string state_;  // connecting, ended, ... (empty while streaming)
  std::string note_;   // file transfer news
  QTimer noteTimer_;
};

}  // namespace orvel
