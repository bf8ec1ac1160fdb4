#pragma once
// What a file-transfer session reports to its owner: offered, progress, received, sent or
// failed. Plain value.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/files/file_offer.hpp"

namespace orvel {

struct FileTransferEvent {
  struct Offered {  // the peer offered a file while nothing was in progress
    FileOffer offer;
    friend bool operator==(const Offered&, const Offered&) = default;
  };
  struct Progress {  // a transfer started or advanced
    std::string name;
    std::int64_t done = 0;
    std::int64_t total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  struct Received {  // an incoming file was verified and stored here
    std::filesystem::path location;
    friend bool operator==(const Received&, const Received&) = default;
  };
  struct Sent {  // the peer confirmed an outgoing file
    std::string name;
    friend bool operator==(const Sent&, const Sent&) = default;
  };
  struct Failed {  // a transfer ended without success, or a request failed
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  std::variant<Offered, Progress, Received, Sent, Failed> value;

  static FileTransferEvent offered(FileOffer offer) { return {Offered{std::move(offer)}}; }
  static FileTransferEvent progress(std::string name, std::int64_t done, std::int64_t total) {
    return {Progress{std::move(name), done, total}};
  }
  static FileTransferEvent received(std::filesystem::path location) {
    return {Received{std::move(location)}};
  }
  static FileTransferEvent sent(std::string name) { return {Sent{std::move(name)}}; }
  static FileTransferEvent failed(std::string reason) { return {Failed{std::move(reason)}}; }

  // The case's payload when the event is that case, else null: `if (auto* p = e.as<Progress>())`.
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }

  friend bool operator==(const FileTransferEvent&, const FileTransferEvent&) = default;
};

}  // namespace orvel
