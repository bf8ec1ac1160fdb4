#pragma once
// The JSON record carried by every fileTransfer message: an action, the transfer id and the
// fields that action uses. Plain value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_offer.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/protocol/wire_message.hpp"

namespace orvel {

struct FileTransferMessage {
  enum class Action {
    offer,             // sender proposes `offer`
    accept,            // receiver takes the offer
    chunk,             // `offset` and 1 ... 65,536 `bytes` of the file
    ack,               // `offset` = bytes received and written so far
    complete,          // `offset` = file size, `digest` = SHA-256 of the file
    finished,          // receiver verified and stored the file
    cancel,            // either side abandons the transfer, with `reason`
    requestClipboard,  // client asks for the file copied on the host
    capability,        // host switched file transfer on or off (`enabled`)
    error,             // refuses a request or an offer, with `reason`
  };

  static constexpr std::size_t chunkSize = 65'536;
  static constexpr std::size_t maximumWireSize = 98'304;  // JSON bytes, inclusive

  Action action = Action::offer;
  Uuid id;
  std::optional<FileOffer> offer;
  std::optional<std::int64_t> offset;
  std::optional<Bytes> bytes;
  std::optional<Bytes> digest;
  std::optional<bool> enabled;
  std::optional<std::string> reason;

  FileTransferMessage() = default;
  FileTransferMessage(Action a, Uuid messageID, std::optional<FileOffer> o = std::nullopt,
                      std::optional<std::int64_t> off = std::nullopt,
                      std::optional<Bytes> data = std::nullopt,
                      std::optional<Bytes> sha256 = std::nullopt,
                      std::optional<bool> on = std::nullopt,
                      std::optional<std::string> why = std::nullopt)
      : action(a),
        id(messageID),
        offer(std::move(o)),
        offset(off),
        bytes(std::move(data)),
        digest(std::move(sha256)),
        enabled(on),
        reason(std::move(why)) {}

  // A fileTransfer WireMessage with this record as compact JSON. Throws
  // OrvelError::oversizedMessage when the JSON exceeds maximumWireSize, and JsonError when a
  // text is not valid UTF-8.
  WireMessage wire() const;

  // The record in a fileTransfer payload: the same as json::decode gives, and JsonError where
  // that fails, but a chunk's Base64 skips the general JSON parser.
  static FileTransferMessage decode(ByteView payload);

  Json toJson() const;
  // Throws JsonError for an unknown action, a missing action or id, or a field of the wrong type.
  static FileTransferMessage fromJson(const Json& j);
  friend bool operator==(const FileTransferMessage&, const FileTransferMessage&) = default;
};

std::string_view actionText(FileTransferMessage::Action action);

}  // namespace orvel
