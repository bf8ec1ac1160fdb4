#include "apps/viewer/viewer.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QSysInfo>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "apps/viewer/received_files.hpp"
#include "apps/viewer/viewer_pairing.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/runtime/clock.hpp"
#include "core/security/pairing_secret.hpp"

namespace orvel {
namespace {

constexpr auto goodbyePatience = std::chrono::seconds(2);
constexpr int noteMilliseconds = 5000;
// A reconnect can knock while the host is still ending the last session and refuses a second
// client; it tries again a few times before it says so.
constexpr int reconnectTries = 4;
constexpr int reconnectDelayMilliseconds = 500;

// The hello's size when none is given: this screen, within what a host takes, in even numbers.
std::pair<int, int> screenSize() {
  QSize size(1920, 1080);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) size = screen->size();
  const int width = std::clamp(size.width(), 320, 3840) & ~1;
  const int height = std::clamp(size.height(), 240, 2160) & ~1;
  return {width, height};
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace

Viewer::Viewer(ViewerOptions options, std::shared_ptr<CredentialItems> items,
               std::filesystem::path downloads)
    : options_(std::move(options)),
      items_(std::move(items)),
      downloads_(std::move(downloads)),
      account_(ViewerPairing::account(options_.host, options_.port)),
      widget_(std::make_unique<ViewerWidget>()) {
  overlay_ = options_.status;
  widget_->setWindowTitle(QString::fromStdString("Orvel Viewer — " + options_.host));
  widget_->resize(960, 540);
  ViewerWidget* target = widget_.get();
  connection_ = std::make_unique<ViewerConnection>([target](std::function<void()> work) {
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
  });
  connection_->onAccepted = [this](const SessionInfo& info) { accepted(info); };
  connection_->onEnded = [this](const std::optional<std::string>& error) { ended(error); };
  connection_->onStatistics = [this](const ClientStatistics& s) { statistics(s); };
  connection_->onFrameReady = [this] { frameReady(); };
  connection_->onFileTransfer = [this](const FileTransferEvent& event) { fileEvent(event); };
  connection_->onClipboard = [this](const std::string& text) {
    clipboard_.copiedOnHost(text);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  };
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, widget_.get(), [this] {
    const auto text = clipboard_.copiedHere(QGuiApplication::clipboard()->text().toStdString());
    if (!text) return;
    if (ClientSession* session = connection_->accepted()) session->sendClipboard(*text);
  });
  widget_->onInput = [this](const RemoteInput& input) {
    if (ClientSession* session = connection_->accepted()) session->sendInput(input);
  };
  widget_->onFilesDropped = [this](std::vector<std::filesystem::path> files) {
    sendFiles(std::move(files));
  };
  widget_->onCommand = [this](ViewerWidget::Command c) { command(c); };
  noteTimer_.setSingleShot(true);
  QObject::connect(&noteTimer_, &QTimer::timeout, widget_.get(), [this] {
    note_.clear();
    refreshMessage();
  });
}

Viewer::~Viewer() {
  connection_.reset();  // no report reaches this object after here
}

void Viewer::start() {
  if (options_.fullScreen)
    widget_->showFullScreen();
  else
    widget_->show();
  if (options_.secretFile) {
    std::ifstream file(*options_.secretFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (const auto problem = adopt(text)) {
      std::cerr << "orvel-viewer: " << *options_.secretFile << ": " << *problem << "\n";
      if (!secret_) {
        state_ = *problem + ". Press Ctrl+Alt+P to paste the secret.";
        refreshMessage();
        return;
      }
    }
  }
  if (!secret_) secret_ = ViewerPairing::load(account_, *items_);
  if (!secret_ && !pair()) return;
  connect();
}

void Viewer::finish() {
  connection_->closeAndWait(goodbyePatience);
  if (options_.stats)
    if (const auto summary = status_.summary()) say(*summary);
}

ClientConfig Viewer::config() const {
  ClientConfig config;
  config.host = options_.host;
  config.port = options_.port;
  config.secret = *secret_;
  config.name = options_.name.empty()
                    ? "Orvel Viewer on " + QSysInfo::machineHostName().toStdString()
                    : options_.name;
  std::tie(config.width, config.height) = options_.size ? *options_.size : screenSize();
  config.fps = options_.fps;
  config.mediaDatagrams = options_.datagrams;
  config.fileTransfer = true;
  // The transfer stages below here; a finished file moves on into the download folder itself.
  config.receiveDirectory = downloads_ / ".orvel-incoming";
  return config;
}

void Viewer::connect() {
  if (!secret_) return;
  widget_->setInputEnabled(false);
  widget_->clearPicture();
  files_.clear();
  sending_ = false;
  state_ = "Connecting to " + options_.host + ":" + std::to_string(options_.port) +
           "… The host may ask its user to approve.";
  refreshMessage();
  connection_->connect(config());
}

bool Viewer::pair() {
  for (;;) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        widget_.get(), "Pair with the host",
        QString::fromStdString("Paste the 256-bit pairing secret that the host at " +
                               options_.host + " shows:"),
        QLineEdit::Password, {}, &ok);
    if (!ok) {
      if (!secret_) {
        state_ = "No pairing secret. Press Ctrl+Alt+P to paste one.";
        refreshMessage();
      }
      return false;
    }
    auto previous = std::exchange(secret_, std::nullopt);
    const auto problem = adopt(text.toStdString());
    if (secret_) {
      if (problem) showNote(*problem);
      return true;
    }
    secret_ = std::move(previous);
    QMessageBox::warning(widget_.get(), "Pair with the host", QString::fromStdString(*problem));
  }
}

std::optional<std::string> Viewer::adopt(const std::string& text) {
  try {
    secret_ = ViewerPairing::store(text, account_, *items_);
    return std::nullopt;
  } catch (const OrvelError& error) {
    // A secret that parses but cannot be kept still serves this run.
    if (error.errorCase() != OrvelError::Case::invalidSecret) secret_ = PairingSecret::parse(text);
    return error.what();
  }
}

void Viewer::accepted(const SessionInfo& info) {
  std::string line = "Accepted: " + std::to_string(info.width) + "x" + std::to_string(info.height);
  if (info.fps) line += " at " + std::to_string(*info.fps) + " fps";
  if (info.displayResult) line += " (" + *info.displayResult + ")";
  say(line);
  retriesLeft_ = 0;
  state_.clear();
  refreshMessage();
  widget_->setInputEnabled(true);
  if (!sized_ && !widget_->isFullScreen()) {
    // Shown at its own size when the screen has room, else as large as fits.
    sized_ = true;
    QSize wanted(static_cast<int>(info.width), static_cast<int>(info.height));
    if (const QScreen* screen = widget_->screen()) {
      const QSize room = screen->availableSize() - QSize(16, 48);  // the window's frame
      if (!room.isEmpty() && (wanted.width() > room.width() || wanted.height() > room.height()))
        wanted.scale(room, Qt::KeepAspectRatio);
    }
    widget_->resize(wanted);
  }
}

void Viewer::ended(const std::optional<std::string>& error) {
  if (error && retriesLeft_ > 0) {
    --retriesLeft_;
    QTimer::singleShot(reconnectDelayMilliseconds, widget_.get(), [this] { connect(); });
    return;
  }
  widget_->setInputEnabled(false);
  widget_->clearPicture();
  files_.clear();
  sending_ = false;
  state_ = (error ? *error : std::string("Disconnected")) + ". Press Ctrl+Alt+R to reconnect.";
  if (error) std::cerr << "orvel-viewer: " << *error << "\n";
  refreshMessage();
}

void Viewer::frameReady() {
  const auto frame = connection_->frames().take();
  if (!frame) return;
  widget_->present(*frame);
  std::optional<double> age;
  if (ClientSession* session = connection_->session())
    age = session->ageMilliseconds(frame->hostCaptureNanos, monotonicNanos());
  status_.shown(age);
}

void Viewer::statistics(const ClientStatistics& statistics) {
  status_.interval(statistics, connection_->frames().dropped());
  if (options_.stats) say(status_.line());
  widget_->setOverlay(overlay_ ? status_.lines() : std::vector<std::string>{});
}

void Viewer::sendFiles(std::vector<std::filesystem::path> files) {
  if (!connection_->accepted()) {
    showNote("Files can be sent once the host has accepted the session.");
    return;
  }
  for (auto& file : files) files_.push_back(std::move(file));
  sendNextFile();
}

void Viewer::sendNextFile() {
  if (sending_ || files_.empty()) return;
  ClientSession* session = connection_->accepted();
  if (!session) return;
  sending_ = true;
  session->sendFile(files_.front());
  files_.pop_front();
}

void Viewer::fileEvent(const FileTransferEvent& event) {
  using Event = FileTransferEvent;
  if (const auto* offered = event.as<Event::Offered>()) {
    showNote("Receiving " + offered->offer.name + "…");
  } else if (const auto* step = event.as<Event::Progress>()) {
    const auto percent = step->total > 0 ? step->done * 100 / step->total : 100;
    showNote("Files: " + step->name + " · " + std::to_string(percent) + "%");
  } else if (const auto* received = event.as<Event::Received>()) {
    try {
      const auto kept = ReceivedFiles::keep(received->location, downloads_);
      say("Received file: " + kept.string());
      showNote("Saved " + kept.filename().string() + " in " + downloads_.string());
    } catch (const std::exception& e) {
      say("Received file: " + received->location.string());
      showNote("Saved " + received->location.string() + " (" + e.what() + ")");
    }
  } else if (const auto* sent = event.as<Event::Sent>()) {
    say("Sent file: " + sent->name);
    showNote("Sent " + sent->name);
    sending_ = false;
    sendNextFile();
  } else if (const auto* failed = event.as<Event::Failed>()) {
    say("File transfer failed: " + failed->reason);
    showNote(failed->reason);
    sending_ = false;
    sendNextFile();
  }
}

void Viewer::command(ViewerWidget::Command command) {
  switch (command) {
    case ViewerWidget::Command::status:
      overlay_ = !overlay_;
      widget_->setOverlay(overlay_ ? status_.lines() : std::vector<std::string>{});
      return;
    case ViewerWidget::Command::reconnect:
      retriesLeft_ = reconnectTries;
      connect();
      return;
    case ViewerWidget::Command::pair:
      if (pair()) connect();
      return;
    case ViewerWidget::Command::fullScreen:
      if (widget_->isFullScreen())
        widget_->showNormal();
      else
        widget_->showFullScreen();
      return;
  }
}

void Viewer::showNote(std::string text) {
  note_ = std::move(text);
  noteTimer_.start(noteMilliseconds);
  refreshMessage();
}

void Viewer::refreshMessage() {
  std::string text = state_;
  if (!note_.empty()) text += (text.empty() ? "" : "\n") + note_;
  widget_->setMessage(text);
}

}  // namespace orvel
