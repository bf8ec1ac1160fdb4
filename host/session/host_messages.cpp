// What each message from the client does, and how a session is refused or failed.
#include "core/protocol/big_endian.hpp"
#include "core/protocol/desktop_command.hpp"
#include "core/protocol/remote_input.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

namespace {

constexpr std::size_t pingPayloadSize = 8;

const std::string& invalidMessageText() {
  static const std::string text = OrvelError::invalidMessage().errorDescription();
  return text;
}

}  // namespace

template <class T>
std::optional<T> HostModel::decodeOrFail(const WireMessage& message) {
  try {
    return message.decode<T>();
  } catch (const JsonError& error) {
    failSession(error.what());
    return std::nullopt;
  }
}

void HostModel::send(MessageKind kind, Bytes payload) {
  if (channel_) channel_->send(WireMessage(kind, std::move(payload)));
}

void HostModel::handleMessage(const WireMessage& message) {
  lastClientMessage_ = clock_->monotonicNanos();
  const bool active = state_.active;
  switch (message.kind) {
    case MessageKind::hello:
      if (hello_ || active) return failSession(invalidMessageText());
      return handleHello(message);
    case MessageKind::input:
      if (active && state_.allowInput) handleInput(message);
      return;
    case MessageKind::clipboard:
      if (active && state_.clipboardEnabled) clipboardSync_->receive(message.payload);
      return;
    case MessageKind::ping:
      if (active && message.payload.size() == pingPayloadSize) handlePing(message);
      return;
    case MessageKind::requestKeyframe:
      if (active && pipeline_) pipeline_->recoverKeyframe();
      return;
    case MessageKind::goodbye:
      closeChannel();
      return endSession();
    case MessageKind::displayProfile:
      if (active) handleDisplayProfile(message);
      return;
    case MessageKind::desktopControl:
      if (active && state_.allowInput) handleDesktopControl(message);
      return;
    case MessageKind::mediaFallback:
      return mediaFallback();
    case MessageKind::mediaFeedback:
      if (active && media_) mediaFeedback(message);
      return;
    case MessageKind::fileTransfer:
      if (active && hello_ && hello_->fileTransfer == true) handleFileTransfer(message);
      return;
    case MessageKind::accepted:
    case MessageKind::video:
    case MessageKind::pong:
    case MessageKind::windowList:
    case MessageKind::sessionError:
    case MessageKind::mediaOffer:
    case MessageKind::cursor:
      // Host-to-client kinds: a client that sends them is broken or hostile.
      return failSession(invalidMessageText());
  }
  failSession(invalidMessageText());
}

void HostModel::handleHello(const WireMessage& message) {
  const auto decoded = decodeOrFail<SessionHello>(message);
  if (!decoded) return;
  const SessionHello& hello = *decoded;
  if (!hello.isValid()) return failSession(invalidMessageText());
  hello_ = hello;
  state_.pendingName = hello.name;
  state_.status = awaitingApprovalText;
  metrics_->reset();
  state_.frames = 0;
  state_.drops = 0;
  state_.encodeMS = 0;
  log(LogLevel::info, "session-requested", "Authenticated session requested");
  writeDiagnostics();
  if (state_.unattended) approveSession();
}

void HostModel::handleInput(const WireMessage& message) {
  const auto decoded = decodeOrFail<RemoteInput>(message);
  if (!decoded) return;
  const RemoteInput& input = *decoded;
  // Probes measure the path only; they never reach the desktop.
  if (input.probeToken) return;
  metrics_->increment("received_input_events");
  if (input.action == RemoteInput::Action::keyDown) metrics_->increment("received_key_down_events");
  collaborators_.injector->handle(input);
}

void HostModel::handlePing(const WireMessage& message) {
  if (!channel_) return;
  Bytes pong(message.payload.begin(), message.payload.end());
  pong.reserve(pingPayloadSize * 3);
  appendBigEndian(pong, clock_->monotonicNanos());
  appendBigEndian(pong, clock_->monotonicNanos());
  channel_->send(WireMessage(MessageKind::pong, std::move(pong)));
}

void HostModel::handleDisplayProfile(const WireMessage& message) {
  auto hello = decodeOrFail<SessionHello>(message);
  if (!hello) return;
  if (!hello->isValid()) return failSession(invalidMessageText());
  restartCapture(std::move(*hello));
}

void HostModel::handleDesktopControl(const WireMessage& message) {
  const auto decoded = decodeOrFail<DesktopCommand>(message);
  if (!decoded) return;
  const DesktopCommand& command = *decoded;
  switch (command.action) {
    case DesktopCommand::Action::listWindows: {
      if (!channel_) return;
      const auto windows = collaborators_.remoteWindows->list();
      try {
        send(MessageKind::windowList, json::encode(windows));
      } catch (const JsonError& error) {
        log(LogLevel::error, "window-list-failed",
            std::string("Window list not sent: ") + error.what());
      }
      return;
    }
    case DesktopCommand::Action::bringWindow:
      if (command.window)
        collaborators_.remoteWindows->bring(command.window->text(),
                                            collaborators_.injector->display());
      return;
    case DesktopCommand::Action::showDock:
      // The pointer at the bottom edge reveals an auto-hidden bottom panel. The Dock's own key
      // (Control with key code 99, F3) is left out: Linux desktops bind Control-F3 to other
      // things, such as switching to workspace 3.
      collaborators_.injector->handle(RemoteInput(RemoteInput::Action::move, 0.5, 1.0, 0, 0, 0));
      return;
  }
}

void HostModel::restartCapture(SessionHello hello) {
  if (media_) media_->close();
  media_.reset();
  mediaRoute_->set(nullptr);
  state_.active = false;
  collaborators_.injector->releaseAll();
  activity_.reset();
  auto pipeline = std::move(pipeline_);
  pipeline_.reset();
  hello_ = std::move(hello);
  auto virtualDisplay = std::move(virtualDisplay_);
  virtualDisplay_.reset();
  // A restart is a teardown too: no client comes in and the host does not quit before the
  // leases are back, and a session that ended meanwhile does not start again.
  retireCapture(std::move(pipeline), std::move(virtualDisplay),
                [generation = generation_](HostModel& model) {
                  if (model.isCurrent(generation)) model.approveSession();
                });
}

void HostModel::failSession(const std::string& description) {
  closeChannel();
  endSession();
  state_.status = description;
}

void HostModel::refuseSession(const std::string& text) {
  state_.status = text;
  state_.lastError = text;
  writeDiagnostics();
  if (!channel_) return;
  Bytes payload(text.begin(), text.end());
  if (payload.size() > maximumSessionErrorBytes) payload.resize(maximumSessionErrorBytes);
  channel_->send(WireMessage(MessageKind::sessionError, std::move(payload)),
                 [weak = weak_from_this(), weakChannel = std::weak_ptr(channel_), text](bool) {
                   auto self = weak.lock();
                   if (!self) return;
                   self->postToMain([weakChannel, text](HostModel& model) {
                     auto channel = weakChannel.lock();
                     if (!channel || channel != model.channel_) return;
                     model.endWithError(text);
                   });
                 });
}

}  // namespace orvel
