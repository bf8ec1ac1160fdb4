#include "apps/client/client_session.hpp"

#include <cstdio>

#include "apps/client/input_player.hpp"
#include "core/files/file_transfer_message.hpp"
#include "core/files/file_transfer_session.hpp"
#include "core/media/datagram_video.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/protocol/desktop_command.hpp"
#include "core/protocol/media_offer.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/protocol/video_packet.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_channel.hpp"
#include "core/security/secure_transport.hpp"
#include "core/security/tls_connection.hpp"

namespace orvel {

namespace {

constexpr std::size_t pongLength = 24;

std::string clip(const std::string& text, std::size_t limit) {
  return text.size() <= limit ? text : text.substr(0, limit) + "…";
}

}  // namespace

std::string ClientExtras::describe() const {
  std::string text;
  char line[160];
  if (cursor) {
    std::snprintf(line, sizeof line, "cursor: %gx%g, hot spot (%g, %g), at (%.3f, %.3f)\n",
                  cursor->width, cursor->height, cursor->hotX, cursor->hotY, cursor->x, cursor->y);
    text += line;
  }
  if (windows) {
    text += "windows: " + std::to_string(windows->size()) + "\n";
    for (const auto& window : *windows)
      text += "  " + window.application + " — " + clip(window.title, 80) + "\n";
  }
  if (clipboard)
    text += "clipboard: " + std::to_string(clipboard->size()) + " bytes: \"" +
            clip(*clipboard, 80) + "\"\n";
  return text;
}

std::shared_ptr<ClientSession> ClientSession::create(asio::io_context& context, ClientConfig config,
                                                     std::shared_ptr<const Clock> clock,
                                                     ConnectionMaker makeConnection) {
  if (config.secret.size() != PairingSecret::length) throw OrvelError::invalidSecret();
  if (!clock) clock = SystemClock::shared();
  return std::shared_ptr<ClientSession>(
      new ClientSession(context, std::move(config), std::move(clock), std::move(makeConnection)));
}

ClientSession::ClientSession(asio::io_context& context, ClientConfig config,
                             std::shared_ptr<const Clock> clock, ConnectionMaker makeConnection)
    : context_(context),
      config_(std::move(config)),
      clock_(std::move(clock)),
      queue_(AsioExecutor::create(context, queueLabel)),
      makeConnection_(std::move(makeConnection)),
      decoder_(clock_) {
  // The decoder calls back from inside decode, which runs on the queue.
  decoder_.onFrame = [this](const PixelFrame& frame) {
    ++interval_.decodedFrames;
    lastQueueDelayMilliseconds_ = frame.queueDelayMilliseconds;
    if (const auto age =
            clockEstimate_.ageMilliseconds(frame.hostCaptureNanos, frame.decodeFinishedNanos))
      interval_.agesMilliseconds.push_back(*age);
    if (config_.stamp) {
      // The stamp was drawn on this machine, so both times are on one clock.
      const auto drawn = FrameStamp::read(*frame.buffer, *config_.stamp);
      if (drawn && *drawn <= frame.decodeFinishedNanos)
        interval_.glassMilliseconds.push_back(
            static_cast<double>(frame.decodeFinishedNanos - *drawn) / 1e6);
      else
        ++interval_.stampsRejected;
    }
    if (onFrame) onFrame(frame);
  };
  decoder_.onKeyframeNeeded = [this] {
    ++interval_.keyframeRequests;
    send(MessageKind::requestKeyframe);
  };
}

ClientSession::~ClientSession() {
  ticker_.cancel();
  if (input_) input_->stop();
  if (datagrams_) datagrams_->close();
  if (channel_) channel_->close();
}

void ClientSession::start() {
  queue_->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startNow();
  });
}

void ClientSession::close() {
  queue_->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->closeNow();
  });
}

ClientExtras ClientSession::lastReceived() const {
  std::lock_guard lock(extrasLock_);
  return extras_;
}

std::optional<double> ClientSession::ageMilliseconds(std::uint64_t hostNanos,
                                                     std::uint64_t clientNow) const {
  std::lock_guard lock(extrasLock_);
  return clockEstimate_.ageMilliseconds(hostNanos, clientNow);
}

void ClientSession::onQueue(std::function<void(ClientSession&)> work) {
  queue_->post([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void ClientSession::sendInput(const RemoteInput& input) {
  onQueue([input](ClientSession& self) {
    if (self.accepted_ && !self.closing_) self.send(MessageKind::input, json::encode(input));
  });
}

void ClientSession::sendClipboard(std::string text) {
  onQueue([text = std::move(text)](ClientSession& self) {
    if (self.accepted_ && !self.closing_)
      self.send(MessageKind::clipboard, Bytes(text.begin(), text.end()));
  });
}

void ClientSession::sendFile(std::filesystem::path path) {
  onQueue([path = std::move(path)](ClientSession& self) {
    if (self.files_ && !self.closing_ && !self.ended_)
      self.files_->send(path);
    else if (self.onFileTransfer)
      self.onFileTransfer(FileTransferEvent::failed(self.accepted_ || self.ended_
                                                        ? "This session takes no files."
                                                        : "The host has not accepted yet."));
  });
}

void ClientSession::startNow() {
  if (channel_ || ended_) return;
  std::shared_ptr<Connection> connection =
      makeConnection_
          ? makeConnection_()
          : TlsConnection::connect(context_, config_.host, config_.port,
                                   SecureTransport::parameters(config_.secret, true, false));
  channel_ = SecureChannel::create(std::move(connection), queue_);
  std::weak_ptr<ClientSession> weak = weak_from_this();
  channel_->onState = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->lastState_ = text;
  };
  channel_->onReady = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->connected_ = true;
    SessionHello hello(self->config_.name, self->config_.width, self->config_.height,
                       self->config_.fps, true);
    if (self->config_.mediaDatagrams) hello.mediaDatagrams = true;
    if (self->config_.localPointer) hello.localPointer = true;
    if (self->config_.separateDesktop) hello.mirrorMain = false;
    if (self->config_.fillMonitor) hello.fillMonitor = true;
    if (self->wantsFiles()) hello.fileTransfer = true;
    self->channel_->send(WireMessage::json(MessageKind::hello, hello));
  };
  channel_->onMessage = [weak](WireMessage message) {
    if (auto self = weak.lock()) self->handle(std::move(message));
  };
  channel_->onClose = [weak] {
    auto self = weak.lock();
    if (!self) return;
    const std::string where = self->config_.host + ":" + std::to_string(self->config_.port);
    if (self->closing_)
      self->end(std::nullopt);
    else if (!self->connected_)
      self->end("Could not connect to " + where + ": " +
                (self->lastState_.empty() ? "no secure connection within the time-out"
                                          : self->lastState_));
    else if (!self->accepted_)
      self->end("Connection closed by the host before the session was accepted");
    else
      self->end("Connection closed by the host");
  };
  channel_->start(config_.connectTimeoutSeconds);
}

void ClientSession::closeNow() {
  if (ended_ || closing_) return;
  closing_ = true;
  ticker_.cancel();
  if (input_) input_->stop();
  if (datagrams_) datagrams_->close();
  if (!channel_) return end(std::nullopt);
  if (!connected_) return channel_->close();
  // The channel writes in order, so closing once goodbye is out loses nothing.
  // Held weakly: a completion parked in the connection must not keep its own channel alive.
  channel_->send(WireMessage(MessageKind::goodbye, {}), [weak = std::weak_ptr(channel_)](bool) {
    if (auto channel = weak.lock()) channel->close();
  });
}

void ClientSession::handle(WireMessage message) {
  if (ended_) return;
  switch (message.kind) {
    case MessageKind::accepted:
      return handleAccepted(message);
    case MessageKind::video:
      return handleVideo(message.payload, false);
    case MessageKind::pong:
      return handlePong(message.payload);
    case MessageKind::sessionError: {
      const std::string text(message.payload.begin(), message.payload.end());
      end(text.empty() ? "The host ended the session" : text);
      channel_->close();
      return;
    }
    case MessageKind::mediaOffer:
      try {
        handleOffer(message.decode<MediaOffer>());
      } catch (const std::exception&) {
        // An unreadable offer leaves video on the channel.
      }
      return;
    case MessageKind::mediaFallback:
      // The host gave up datagram video; it continues on the channel.
      if (datagrams_) datagrams_->close();
      datagrams_.reset();
      return;
    case MessageKind::cursor:
      try {
        auto cursor = message.decode<CursorInfo>();
        std::lock_guard lock(extrasLock_);
        extras_.cursor = std::move(cursor);
      } catch (const std::exception&) {
      }
      return;
    case MessageKind::windowList:
      try {
        std::vector<DesktopWindow> windows;
        for (const auto& item : json::parse(message.payload)) {
          windows.push_back(DesktopWindow::fromJson(item));
        }
        std::lock_guard lock(extrasLock_);
        extras_.windows = std::move(windows);
      } catch (const std::exception&) {
      }
      return;
    case MessageKind::clipboard: {
      std::string text(message.payload.begin(), message.payload.end());
      {
        std::lock_guard lock(extrasLock_);
        extras_.clipboard = text;
      }
      if (onClipboard) onClipboard(text);
      return;
    }
    case MessageKind::fileTransfer:
      return handleFileTransfer(std::move(message));
    default:
      return;  // client-to-host kinds are not for us
  }
}

void ClientSession::handleAccepted(const WireMessage& message) {
  if (accepted_) return;
  SessionInfo info;
  try {
    info = message.decode<SessionInfo>();
  } catch (const std::exception& e) {
    end(std::string("The host's answer did not decode: ") + e.what());
    channel_->close();
    return;
  }
  accepted_ = true;
  intervalStart_ = clock_->monotonicNanos();
  if (onAccepted) onAccepted(info);
  if (info.mediaOffer) handleOffer(*info.mediaOffer);
  sendPing();
  ticker_ = queue_->repeatEvery(config_.tickInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
  startSending();
}

bool ClientSession::wantsFiles() const {
  return config_.fileTransfer || config_.sendFile || config_.requestHostFile ||
         config_.receiveDirectory;
}

void ClientSession::startSending() {
  if (config_.clipboardText)
    send(MessageKind::clipboard,
         Bytes(config_.clipboardText->begin(), config_.clipboardText->end()));
  if (config_.listWindows)
    send(MessageKind::desktopControl,
         json::encode(DesktopCommand(DesktopCommand::Action::listWindows)));
  std::weak_ptr<ClientSession> weak = weak_from_this();
  if (!config_.inputScript.empty()) {
    input_ = InputPlayer::create(
        queue_, config_.inputScript,
        [weak](const RemoteInput& input, std::function<void(bool)> sent) {
          auto self = weak.lock();
          if (!self) return;
          self->send(MessageKind::input, json::encode(input), std::move(sent));
        },
        [weak] {
          auto self = weak.lock();
          if (self && self->onInputPlayed) self->onInputPlayed();
        });
    input_->start();
  }
  if (!wantsFiles()) return;
  // Without a receive folder offers are declined, so the folder is never used.
  std::error_code ignored;
  const std::filesystem::path folder =
      config_.receiveDirectory ? std::filesystem::absolute(*config_.receiveDirectory, ignored)
                               : std::filesystem::path();
  // The session shares this queue, so its reports arrive in order with everything else.
  files_ = FileTransferSession::create(
      queue_, folder, config_.fileTimeoutSeconds,
      [weak](WireMessage message) {
        if (auto self = weak.lock()) self->send(message.kind, std::move(message.payload));
      },
      [weak](FileTransferEvent event) {
        if (auto self = weak.lock()) self->handleFileEvent(event);
      });
  if (config_.sendFile) {
    // A path that cannot be made absolute stays relative, which the session refuses with its text.
    std::filesystem::path path = std::filesystem::absolute(*config_.sendFile, ignored);
    files_->send(path.empty() ? *config_.sendFile : path);
  }
  if (config_.requestHostFile) {
    hostFileRequest_ = Uuid::random();
    try {
      const WireMessage request =
          FileTransferMessage(FileTransferMessage::Action::requestClipboard, *hostFileRequest_)
              .wire();
      send(request.kind, request.payload);
    } catch (const std::exception&) {
      // A bare request always encodes.
    }
  }
}

void ClientSession::handleFileTransfer(WireMessage message) {
  if (!files_ || message.payload.size() > FileTransferMessage::maximumWireSize) return;
  if (hostFileRequest_) {
    // The host answers a refused request with an error under the request's id, which the
    // transfer session does not know.
    try {
      const auto answer = FileTransferMessage::decode(message.payload);
      if (answer.id == *hostFileRequest_ && answer.action == FileTransferMessage::Action::error) {
        hostFileRequest_.reset();
        handleFileEvent(
            FileTransferEvent::failed(answer.reason.value_or("The host sent no file.")));
        return;
      }
      if (answer.action == FileTransferMessage::Action::offer) hostFileRequest_.reset();
    } catch (const std::exception&) {
      // The transfer session reports what does not decode.
    }
  }
  files_->receive(std::move(message));
}

void ClientSession::handleFileEvent(const FileTransferEvent& event) {
  if (const auto* offered = event.as<FileTransferEvent::Offered>()) {
    if (config_.receiveDirectory) {
      files_->accept(offered->offer.id);
    } else {
      declining_ = true;
      files_->cancel(declinedText);
    }
  } else if (const auto* failed = event.as<FileTransferEvent::Failed>();
             failed && declining_ && failed->reason == declinedText) {
    declining_ = false;
    return;
  }
  if (onFileTransfer) onFileTransfer(event);
}

void ClientSession::handleVideo(ByteView payload, bool datagram) {
  if (ended_ || closing_) return;
  interval_.videoBytes += static_cast<std::int64_t>(payload.size());
  if (datagram) interval_.datagramVideo = true;
  try {
    const VideoPacket packet = VideoPacket::decode(payload);
    if (packet.sequence <= lastSequence_) {
      ++interval_.lateFrames;
    } else {
      if (lastSequence_ > 0) interval_.lostFrames += packet.sequence - lastSequence_ - 1;
      lastSequence_ = packet.sequence;
    }
    if (onPacket) onPacket(packet);
    decoder_.decode(packet, clock_->monotonicNanos());
  } catch (const OrvelError&) {
    // The decoder has asked for a keyframe already when the stream broke.
    ++interval_.decodeErrors;
  }
}

void ClientSession::handlePong(ByteView payload) {
  if (payload.size() != pongLength) return;
  const std::uint64_t now = clock_->monotonicNanos();
  const auto sent = readBigEndian<std::uint64_t>(payload, 0);
  const auto hostReceived = readBigEndian<std::uint64_t>(payload, 8);
  const auto hostSent = readBigEndian<std::uint64_t>(payload, 16);
  {
    std::lock_guard lock(extrasLock_);
    clockEstimate_.update(sent, hostReceived, hostSent, now);
  }
  if (now >= sent && hostSent >= hostReceived && hostSent - hostReceived <= now - sent)
    interval_.roundTripMilliseconds =
        static_cast<double>((now - sent) - (hostSent - hostReceived)) / 1e6;
}

void ClientSession::handleOffer(const MediaOffer& offer) {
  if (!config_.mediaDatagrams || offerTaken_ || closing_) return;
  offerTaken_ = true;
  datagrams_ =
      DatagramVideo::create(context_, AsioExecutor::create(context_, DatagramVideo::queueLabel));
  std::weak_ptr<ClientSession> weak = weak_from_this();
  datagrams_->onVideo = [weak, queue = queue_](Bytes frame) {
    queue->post([weak, frame = std::move(frame)] {
      if (auto self = weak.lock()) self->handleVideo(frame, true);
    });
  };
  datagrams_->onFailure = [weak, queue = queue_] {
    queue->post([weak] {
      if (auto self = weak.lock()) self->datagramFailed();
    });
  };
  try {
    datagrams_->connect(config_.host, offer.port, offer.key);
  } catch (const OrvelError&) {
    datagramFailed();
  }
}

void ClientSession::datagramFailed() {
  if (!datagrams_) return;
  datagrams_->close();
  datagrams_.reset();
  // The host stops datagram video and sends frames on the channel again.
  send(MessageKind::mediaFallback);
}

void ClientSession::tick() {
  if (ended_ || closing_) return;
  if (datagrams_) {
    datagrams_->makeFeedback(lastQueueDelayMilliseconds_, [weak = weak_from_this(),
                                                           queue = queue_](MediaFeedback feedback) {
      queue->post([weak, feedback] {
        auto self = weak.lock();
        if (!self || !self->datagrams_) return;
        self->lastLossFraction_ = feedback.lossFraction;
        self->channel_->send(WireMessage::json(MessageKind::mediaFeedback, feedback));
      });
    });
  }
  sendPing();
  const std::uint64_t now = clock_->monotonicNanos();
  interval_.seconds = static_cast<double>(now - intervalStart_) / 1e9;
  interval_.intervals = 1;
  interval_.datagramIntervals = interval_.datagramVideo ? 1 : 0;
  if (datagrams_) interval_.lossFraction = lastLossFraction_;
  if (onStatistics) onStatistics(interval_);
  const auto roundTrip = interval_.roundTripMilliseconds;
  interval_ = ClientStatistics{};
  interval_.roundTripMilliseconds = roundTrip;
  intervalStart_ = now;
}

void ClientSession::sendPing() {
  Bytes payload;
  appendBigEndian(payload, clock_->monotonicNanos());
  send(MessageKind::ping, std::move(payload));
}

void ClientSession::send(MessageKind kind, Bytes payload, std::function<void(bool)> sent) {
  if (channel_ && connected_ && !ended_)
    channel_->send(WireMessage(kind, std::move(payload)), std::move(sent));
  else if (sent)
    sent(false);
}

void ClientSession::end(std::optional<std::string> error) {
  if (ended_) return;
  ended_ = true;
  ticker_.cancel();
  if (input_) input_->stop();
  // A transfer cut off here leaves no staging file behind.
  if (files_) files_->reset();
  if (datagrams_) datagrams_->close();
  if (onEnded) onEnded(error);
}

}  // namespace orvel
