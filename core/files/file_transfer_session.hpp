#pragma once
// Moves one file at a time to or from the peer over fileTransfer messages: offers a local file
// and streams it in chunks, each waiting for the peer's acknowledgement; or takes the peer's
// offer, stages the incoming bytes in a hidden ".partial" file, checks the SHA-256 digest and
// only then gives the file its final name below the receive folder.
//
// Thread-safe: every public operation may be called from any thread; it only posts to the
// session's serial executor, where all state lives and where transmit and event are called.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/files/file_offer.hpp"
#include "core/files/file_transfer_event.hpp"
#include "core/files/file_transfer_message.hpp"
#include "core/protocol/wire_message.hpp"
#include "core/runtime/executor.hpp"

namespace orvel {

class FileTransferSession final : public std::enable_shared_from_this<FileTransferSession> {
 public:
  using Transmit = std::function<void(WireMessage)>;
  using EventHandler = std::function<void(FileTransferEvent)>;

  // Received files end up at directory/<offer id in upper case>/<offered name>. A transfer
  // with no progress for timeoutSeconds is cancelled.
  static std::shared_ptr<FileTransferSession> create(std::shared_ptr<Executor> executor,
                                                     std::filesystem::path directory,
                                                     double timeoutSeconds, Transmit transmit,
                                                     EventHandler event);
  ~FileTransferSession();
  FileTransferSession(const FileTransferSession&) = delete;
  FileTransferSession& operator=(const FileTransferSession&) = delete;

  // Offers the local file at url. requestID is the peer's request that asked for it; it only
  // addresses `error` replies.
  void send(std::filesystem::path url, std::optional<Uuid> requestID = std::nullopt);
  // Handles one message from the peer.
  void receive(WireMessage message);
  // The user took the pending offer with this id.
  void accept(Uuid id);
  // Abandons the current transfer and tells the peer.
  void cancel(std::string reason);
  // Drops every transfer without telling anybody; done (if any) runs on the executor after.
  void reset(std::function<void()> done = {});

 private:
  struct Outgoing;
  struct Incoming;
  struct Private {};

 public:
  FileTransferSession(Private, std::shared_ptr<Executor> executor, std::filesystem::path directory,
                      double timeoutSeconds, Transmit transmit, EventHandler event);

 private:
  template <class Work>
  void onExecutor(Work work);

  void startSending(const std::filesystem::path& url, const std::optional<Uuid>& requestID);
  void sendNextChunk();
  void advanceSending();
  void acceptOffer(const Uuid& id);
  void handle(const WireMessage& wire);
  void handleOffer(const FileTransferMessage& message);
  void handleChunk(const FileTransferMessage& message);
  void handleComplete(const FileTransferMessage& message);
  void cancelNow(const std::string& reason);
  void resetNow();

  bool busy() const;
  std::optional<Uuid> currentID() const;
  void sendMessage(const FileTransferMessage& message);
  void report(FileTransferEvent event);
  void armTimer();

  const std::shared_ptr<Executor> executor_;
  const std::filesystem::path directory_;
  const Nanos timeout_;
  const Transmit transmit_;
  const EventHandler event_;

  std::unique_ptr<Outgoing> outgoing_;
  std::unique_ptr<Incoming> incoming_;
  std::optional<FileOffer> pending_;
  TimerHandle timer_;
};

}  // namespace orvel
