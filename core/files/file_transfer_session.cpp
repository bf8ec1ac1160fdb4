#include "core/files/file_transfer_session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "core/files/sha256.hpp"
#include "core/files/source_file.hpp"
#include "core/files/staged_file.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/runtime/graphemes.hpp"

namespace orvel {

namespace {

using Action = FileTransferMessage::Action;

constexpr std::size_t kMaximumReasonLength = 160;  // characters in a cancel or error reason

constexpr const char* kNotAFileLocation = "Choose a local file from Files or Finder.";
constexpr const char* kTooLarge = "Files must be 256 MB or smaller.";
constexpr const char* kUnsupportedName =
    "This file name is not supported. Rename it and try again.";
constexpr const char* kBusyForPeer = "Another transfer is active.";
constexpr const char* kBusyForUser = "Finish or cancel the current transfer first.";
constexpr const char* kFileChanged = "The file changed while sending. Try again.";
constexpr const char* kVerificationFailed = "File verification failed. Nothing was saved.";
constexpr const char* kTimedOut = "File transfer timed out. Try again.";
constexpr const char* kCancelledByPeer = "Transfer cancelled.";

std::string reasonForPeer(const std::string& text) {
  return prefixGraphemes(text, kMaximumReasonLength);
}

Nanos timeoutOf(double seconds) {
  // Anything that is not a sane positive number of seconds would make the timer meaningless.
  constexpr double kLongest = 24.0 * 3600.0;
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  seconds = std::min(seconds, kLongest);
  return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds));
}

FileTransferMessage reasoned(Action action, const Uuid& id, const std::string& reason) {
  FileTransferMessage message(action, id);
  message.reason = reasonForPeer(reason);
  return message;
}

}  // namespace

struct FileTransferSession::Outgoing {
  FileOffer offer;
  std::filesystem::path url;
  SourceFile handle;
  std::int64_t offset = 0;
  std::optional<std::int64_t> expectedAck;
  bool completing = false;
  Sha256 hash;
};

struct FileTransferSession::Incoming {
  FileOffer offer;
  StagedFile file;  // part, destination and the write handle
  std::int64_t offset = 0;
  Sha256 hash;
};

std::shared_ptr<FileTransferSession> FileTransferSession::create(std::shared_ptr<Executor> executor,
                                                                 std::filesystem::path directory,
                                                                 double timeoutSeconds,
                                                                 Transmit transmit,
                                                                 EventHandler event) {
  return std::make_shared<FileTransferSession>(Private{}, std::move(executor), std::move(directory),
                                               timeoutSeconds, std::move(transmit),
                                               std::move(event));
}

FileTransferSession::FileTransferSession(Private, std::shared_ptr<Executor> executor,
                                         std::filesystem::path directory, double timeoutSeconds,
                                         Transmit transmit, EventHandler event)
    : executor_(std::move(executor)),
      directory_(std::move(directory)),
      timeout_(timeoutOf(timeoutSeconds)),
      transmit_(std::move(transmit)),
      event_(std::move(event)) {}

// Dropping the session drops its transfer the way reset() does, so no ".partial" outlives it.
FileTransferSession::~FileTransferSession() {
  timer_.cancel();
}

template <class Work>
void FileTransferSession::onExecutor(Work work) {
  executor_->post([weak = weak_from_this(), work = std::move(work)]() mutable {
    if (auto self = weak.lock()) work(*self);
  });
}

void FileTransferSession::send(std::filesystem::path url, std::optional<Uuid> requestID) {
  onExecutor([url = std::move(url), requestID](FileTransferSession& self) {
    self.startSending(url, requestID);
  });
}

void FileTransferSession::receive(WireMessage message) {
  onExecutor([message = std::move(message)](FileTransferSession& self) { self.handle(message); });
}

void FileTransferSession::accept(Uuid id) {
  onExecutor([id](FileTransferSession& self) { self.acceptOffer(id); });
}

void FileTransferSession::cancel(std::string reason) {
  onExecutor([reason = std::move(reason)](FileTransferSession& self) { self.cancelNow(reason); });
}

void FileTransferSession::reset(std::function<void()> done) {
  executor_->post([weak = weak_from_this(), done = std::move(done)] {
    if (auto self = weak.lock()) self->resetNow();
    if (done) done();  // a session already gone has nothing left to drop
  });
}

// --- sending side ---

void FileTransferSession::startSending(const std::filesystem::path& url,
                                       const std::optional<Uuid>& requestID) {
  if (busy()) {
    if (requestID) sendMessage(reasoned(Action::error, *requestID, kBusyForPeer));
    report(FileTransferEvent::failed(kBusyForUser));
    return;
  }
  try {
    if (url.empty() || !url.is_absolute()) throw OrvelError::permission(kNotAFileLocation);
    SourceFile handle = SourceFile::open(url);
    const std::int64_t size = handle.length();
    if (size > FileOffer::maximumSize) throw OrvelError::permission(kTooLarge);
    FileOffer offer{Uuid::random(), url.filename().string(), size};
    if (!offer.isValid()) throw OrvelError::permission(kUnsupportedName);
    outgoing_.reset(
        new Outgoing{std::move(offer), url, std::move(handle), 0, std::nullopt, false, Sha256()});
  } catch (const std::exception& error) {
    if (requestID) sendMessage(reasoned(Action::error, *requestID, error.what()));
    report(FileTransferEvent::failed(error.what()));
    return;
  }
  const FileOffer& offer = outgoing_->offer;
  sendMessage(FileTransferMessage(Action::offer, offer.id, offer));
  report(FileTransferEvent::progress(offer.name, 0, offer.size));
  armTimer();
}

void FileTransferSession::sendNextChunk() {
  if (!outgoing_) return;
  Outgoing& out = *outgoing_;
  const Uuid id = out.offer.id;
  if (out.offset == out.offer.size) {
    if (!out.handle.read(1).empty()) throw OrvelError::permission(kFileChanged);
    out.completing = true;
    sendMessage(FileTransferMessage(Action::complete, id, std::nullopt, out.offset, std::nullopt,
                                    out.hash.digest()));
  } else {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(out.offer.size - out.offset, FileTransferMessage::chunkSize));
    Bytes bytes = out.handle.read(wanted);
    if (bytes.empty()) throw OrvelError::permission(kFileChanged);
    out.hash.update(bytes);
    const std::int64_t start = out.offset;
    out.offset += static_cast<std::int64_t>(bytes.size());
    out.expectedAck = out.offset;
    sendMessage(FileTransferMessage(Action::chunk, id, std::nullopt, start, std::move(bytes)));
  }
  armTimer();
}

void FileTransferSession::advanceSending() {
  try {
    sendNextChunk();
  } catch (const std::exception& error) {
    cancelNow(error.what());
  }
}

// --- receiving side ---

void FileTransferSession::acceptOffer(const Uuid& id) {
  if (!pending_ || pending_->id != id || incoming_) return;
  const FileOffer offer = *pending_;
  try {
    // The name passed FileOffer::isValid when the offer arrived: one safe path component.
    StagedFile file = StagedFile::create(directory_, offer.id.text(), offer.name);
    incoming_.reset(new Incoming{offer, std::move(file), 0, Sha256()});
  } catch (const std::exception& error) {
    cancelNow(error.what());
    return;
  }
  pending_.reset();
  sendMessage(FileTransferMessage(Action::accept, offer.id));
  report(FileTransferEvent::progress(offer.name, 0, offer.size));
  armTimer();
}

void FileTransferSession::handle(const WireMessage& wire) {
  if (wire.kind != MessageKind::fileTransfer ||
      wire.payload.size() > FileTransferMessage::maximumWireSize)
    return;
  FileTransferMessage message;
  try {
    message = FileTransferMessage::decode(wire.payload);
  } catch (const std::exception& error) {
    cancelNow(error.what());
    return;
  }

  switch (message.action) {
    case Action::offer:
      handleOffer(message);
      break;
    case Action::accept:
      if (outgoing_ && outgoing_->offer.id == message.id && !outgoing_->expectedAck &&
          !outgoing_->completing)
        advanceSending();
      break;
    case Action::chunk:
      // With no transfer at all, this is the tail of one that just ended here (a chunk was in
      // flight when we cancelled): reporting it would bury the real reason under a false one.
      if (busy()) handleChunk(message);
      break;
    case Action::ack:
      if (outgoing_ && outgoing_->offer.id == message.id && !outgoing_->completing &&
          message.offset == outgoing_->expectedAck) {
        report(FileTransferEvent::progress(outgoing_->offer.name, outgoing_->offset,
                                           outgoing_->offer.size));
        advanceSending();
      }
      break;
    case Action::complete:
      if (busy()) handleComplete(message);
      break;
    case Action::finished:
      if (outgoing_ && outgoing_->offer.id == message.id && outgoing_->completing) {
        const std::string name = outgoing_->offer.name;
        outgoing_.reset();
        timer_.cancel();
        report(FileTransferEvent::sent(name));
      }
      break;
    case Action::cancel:
    case Action::error:
      if (const auto current = currentID(); current && *current == message.id) {
        resetNow();
        report(FileTransferEvent::failed(message.reason ? reasonForPeer(*message.reason)
                                                        : kCancelledByPeer));
      }
      break;
    case Action::requestClipboard:
    case Action::capability:
      break;  // the owner's business
  }
}

void FileTransferSession::handleOffer(const FileTransferMessage& message) {
  if (!message.offer || message.offer->id != message.id || !message.offer->isValid()) {
    cancelNow(OrvelError::invalidMessage().what());
    return;
  }
  if (busy()) {
    sendMessage(reasoned(Action::error, message.id, kBusyForPeer));
    return;
  }
  pending_ = *message.offer;
  report(FileTransferEvent::offered(*pending_));
  armTimer();
}

void FileTransferSession::handleChunk(const FileTransferMessage& message) {
  const bool fits =
      incoming_ && incoming_->offer.id == message.id && message.bytes && !message.bytes->empty() &&
      message.bytes->size() <= FileTransferMessage::chunkSize && message.offset &&
      *message.offset == incoming_->offset &&
      static_cast<std::int64_t>(message.bytes->size()) <= incoming_->offer.size - incoming_->offset;
  if (!fits) {
    cancelNow(OrvelError::invalidMessage().what());
    return;
  }
  Incoming& in = *incoming_;
  try {
    in.file.write(*message.bytes);
  } catch (const std::exception& error) {
    cancelNow(error.what());
    return;
  }
  in.hash.update(*message.bytes);
  in.offset += static_cast<std::int64_t>(message.bytes->size());
  sendMessage(FileTransferMessage(Action::ack, message.id, std::nullopt, in.offset));
  report(FileTransferEvent::progress(in.offer.name, in.offset, in.offer.size));
  armTimer();
}

void FileTransferSession::handleComplete(const FileTransferMessage& message) {
  const bool verified = incoming_ && incoming_->offer.id == message.id &&
                        incoming_->offset == incoming_->offer.size &&
                        message.offset == incoming_->offset && message.digest &&
                        *message.digest == incoming_->hash.digest();
  if (!verified) {
    cancelNow(kVerificationFailed);
    return;
  }
  std::filesystem::path destination;
  try {
    destination = incoming_->file.commit();
  } catch (const std::exception& error) {
    cancelNow(error.what());
    return;
  }
  incoming_.reset();
  timer_.cancel();
  // The owner hears first: once the peer has `finished` it may end the session at once, and an
  // owner that hops to another thread would otherwise learn of the file too late.
  report(FileTransferEvent::received(std::move(destination)));
  sendMessage(FileTransferMessage(Action::finished, message.id));
}

// --- both sides ---

void FileTransferSession::cancelNow(const std::string& reason) {
  if (const auto id = currentID()) sendMessage(reasoned(Action::cancel, *id, reason));
  resetNow();
  report(FileTransferEvent::failed(reason));
}

void FileTransferSession::resetNow() {
  timer_.cancel();
  timer_ = TimerHandle();
  outgoing_.reset();  // closes the read handle
  if (incoming_) {
    incoming_->file.discard();  // closes and deletes ".partial"; the folder stays
    incoming_.reset();
  }
  pending_.reset();
}

bool FileTransferSession::busy() const {
  return outgoing_ || incoming_ || pending_;
}

std::optional<Uuid> FileTransferSession::currentID() const {
  if (outgoing_) return outgoing_->offer.id;
  if (incoming_) return incoming_->offer.id;
  if (pending_) return pending_->id;
  return std::nullopt;
}

void FileTransferSession::sendMessage(const FileTransferMessage& message) {
  WireMessage wire;
  try {
    wire = message.wire();
  } catch (const std::exception&) {
    return;  // a message that cannot be encoded is not sent
  }
  if (transmit_) transmit_(std::move(wire));
}

void FileTransferSession::report(FileTransferEvent event) {
  if (event_) event_(std::move(event));
}

void FileTransferSession::armTimer() {
  timer_.cancel();
  timer_ = executor_->postAfter(timeout_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->cancelNow(kTimedOut);
  });
}

}  // namespace orvel
