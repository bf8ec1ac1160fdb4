#include "core/security/secure_channel.hpp"

#include <algorithm>
#include <cmath>

#include "core/protocol/orvel_error.hpp"

namespace orvel {

std::shared_ptr<SecureChannel> SecureChannel::create(std::shared_ptr<Connection> connection,
                                                     std::shared_ptr<Executor> queue) {
  return std::shared_ptr<SecureChannel>(new SecureChannel(std::move(connection), std::move(queue)));
}

SecureChannel::SecureChannel(std::shared_ptr<Connection> connection,
                             std::shared_ptr<Executor> queue)
    : connection_(std::move(connection)), queue_(std::move(queue)) {}

Nanos SecureChannel::clampedTimeout(double timeoutSeconds) {
  // NaN would survive clamp; treat it as the shortest wait.
  const double seconds =
      std::isnan(timeoutSeconds)
          ? minimumTimeoutSeconds
          : std::clamp(timeoutSeconds, minimumTimeoutSeconds, maximumTimeoutSeconds);
  return Nanos{static_cast<Nanos::rep>(std::llround(seconds * 1e9))};
}

void SecureChannel::start(double timeoutSeconds) {
  const Nanos timeout = clampedTimeout(timeoutSeconds);
  queue_->post([weak = weak_from_this(), timeout] {
    if (auto self = weak.lock()) self->startNow(timeout);
  });
}

void SecureChannel::startNow(Nanos timeout) {
  // Closed before it started, the connection is cancelled already; a connection starts once.
  if (closed_ || started_) return;
  started_ = true;
  std::weak_ptr<SecureChannel> weak = weak_from_this();
  connection_->setStateHandler(
      [weak](ConnectionState state, const std::optional<ConnectionError>& error) {
        if (auto self = weak.lock()) self->handleState(state, error);
      });
  connection_->start(queue_);
  // A connection that became ready and failed later is the state handler's business.
  timeout_ = queue_->postAfter(timeout, [weak] {
    auto self = weak.lock();
    if (self && self->connection_->state() != ConnectionState::ready) self->closeStep();
  });
}

void SecureChannel::handleState(ConnectionState state,
                                const std::optional<ConnectionError>& error) {
  const std::string description = error ? error->description : std::string();
  switch (state) {
    case ConnectionState::ready:
      report(connectedText);
      if (onReady) onReady();
      if (!closed_) receiveNext();
      break;
    case ConnectionState::failed:
      report(description);
      closeStep();
      break;
    case ConnectionState::waiting: {
      // A waiting connection gets no second chance.
      const auto path = connection_->currentPath();
      if (path && path->localNetworkDenied)
        report(localNetworkDeniedText);
      else
        report("Waiting: " + description +
               " · network path: " + (path ? path->unsatisfiedReason : std::string("unavailable")));
      closeStep();
      break;
    }
    case ConnectionState::cancelled:
      closeStep();
      break;
    case ConnectionState::setup:
    case ConnectionState::preparing:
      break;
  }
}

void SecureChannel::receiveNext() {
  connection_->receive(1, maximumReceive,
                       [weak = weak_from_this()](ByteView bytes, bool isComplete,
                                                 const std::optional<ConnectionError>& error) {
                         auto self = weak.lock();
                         if (self && !self->closed_) self->handleReceive(bytes, isComplete, error);
                       });
}

void SecureChannel::handleReceive(ByteView bytes, bool isComplete,
                                  const std::optional<ConnectionError>& error) {
  if (!bytes.empty()) {
    std::vector<WireMessage> messages;
    try {
      messages = parser_.append(bytes);
    } catch (const OrvelError& failure) {
      report(failure.errorDescription());
      closeStep();
      return;
    }
    for (auto& message : messages) deliver(std::move(message));
  }
  if (!isComplete && !error) {
    if (closed_) return;
    // Reading resumes when enough receipts are released.
    if (holdsTooMuch())
      paused_ = true;
    else
      receiveNext();
    return;
  }
  closeStep();
}

void SecureChannel::deliver(WireMessage message) {
  if (!onHeldMessage) {
    if (onMessage) onMessage(std::move(message));
    return;
  }
  const std::size_t bytes = WireMessage::headerSize + message.payload.size();
  ++heldMessages_;
  heldBytes_ += bytes;
  Receipt receipt(nullptr, [weak = weak_from_this(), queue = queue_, bytes](const void*) {
    queue->post([weak, bytes] {
      if (auto self = weak.lock()) self->released(bytes);
    });
  });
  onHeldMessage(std::move(message), std::move(receipt));
}

void SecureChannel::released(std::size_t bytes) {
  heldMessages_ -= std::min<std::size_t>(heldMessages_, 1);
  heldBytes_ -= std::min(heldBytes_, bytes);
  if (!paused_ || closed_ || holdsTooMuch()) return;
  paused_ = false;
  receiveNext();
}

bool SecureChannel::holdsTooMuch() const {
  return onHeldMessage && (heldMessages_ >= limit.messages || heldBytes_ >= limit.bytes);
}

void SecureChannel::send(WireMessage message, std::function<void(bool)> completion) {
  queue_->post([weak = weak_from_this(), message = std::move(message),
                completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) {
      if (completion) completion(false);
      return;
    }
    self->sendNow(std::move(message), std::move(completion));
  });
}

void SecureChannel::sendNow(WireMessage message, std::function<void(bool)> completion) {
  const auto fail = [&completion] {
    if (completion) completion(false);
  };
  if (closed_) return fail();
  const bool video = message.kind == MessageKind::video;
  if (!video && pendingControl_ >= maximumPendingControl) {
    fail();
    report(overloadedText);
    closeStep();
    return;
  }
  if (video && sendingVideo_) return fail();  // dropped; the producer sends a newer frame later
  // Small frames go out whole, in one record; a large payload follows its header as it is,
  // so that it is not copied once more before encryption.
  Bytes head;
  Bytes tail;
  try {
    if (message.payload.size() <= inlinePayload) {
      head = message.encoded();
    } else {
      const auto header = message.header();
      head.assign(header.begin(), header.end());
      tail = std::move(message.payload);
    }
  } catch (const OrvelError&) {
    fail();
    closeStep();
    return;
  }
  if (video) {
    sendingVideo_ = true;
    setVideoReady(false);
  } else {
    ++pendingControl_;
  }
  connection_->send(std::move(head), std::move(tail),
                    [weak = weak_from_this(), video, completion = std::move(completion)](
                        const std::optional<ConnectionError>& error) {
                      if (auto self = weak.lock()) self->sendProcessed(video, error, completion);
                    });
}

void SecureChannel::sendProcessed(bool video, const std::optional<ConnectionError>& error,
                                  const std::function<void(bool)>& completion) {
  if (video) {
    sendingVideo_ = false;
    // A closed channel stays not ready, even when its last frame reports back afterwards.
    if (!closed_) setVideoReady(true);
  } else {
    --pendingControl_;
  }
  if (completion) completion(!error);
  if (error) closeStep();
}

void SecureChannel::close() {
  // Holds the channel: an owner may close and let go at once, and the connection must still
  // be cancelled.
  queue_->post([self = shared_from_this()] { self->closeStep(); });
}

void SecureChannel::closeStep() {
  if (closed_) return;
  closed_ = true;
  setVideoReady(false);
  timeout_.cancel();
  connection_->setStateHandler(nullptr);
  connection_->cancel();
  if (onClose) onClose();
}

bool SecureChannel::isVideoReady() const {
  std::lock_guard lock(readinessLock_);
  return videoReady_;
}

void SecureChannel::setVideoReady(bool ready) {
  std::lock_guard lock(readinessLock_);
  videoReady_ = ready;
}

void SecureChannel::report(const std::string& text) {
  if (onState) onState(text);
}

}  // namespace orvel
