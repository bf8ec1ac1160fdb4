#include "core/files/file_transfer_message.hpp"

#include "core/protocol/string_enum.hpp"

namespace orvel {

namespace {

constexpr StringEnum<FileTransferMessage::Action, 10> kActions{
    {"offer", "accept", "chunk", "ack", "complete", "finished", "cancel", "requestClipboard",
     "capability", "error"}};

}  // namespace

std::string_view actionText(FileTransferMessage::Action action) {
  return kActions.text(action);
}

WireMessage FileTransferMessage::wire() const {
  Bytes payload = json::encode(*this);
  if (payload.size() > maximumWireSize) throw OrvelError::oversizedMessage();
  return WireMessage(MessageKind::fileTransfer, std::move(payload));
}

Json FileTransferMessage::toJson() const {
  Json j = Json::object();
  json::put(j, "action", std::string(kActions.text(action)));
  json::put(j, "id", id);
  json::put(j, "offer", offer);
  json::put(j, "offset", offset);
  json::put(j, "bytes", bytes);
  json::put(j, "digest", digest);
  json::put(j, "enabled", enabled);
  json::put(j, "reason", reason);
  return j;
}

FileTransferMessage FileTransferMessage::fromJson(const Json& j) {
  FileTransferMessage message(kActions.read(j, "action"), json::required<Uuid>(j, "id"));
  message.offer = json::optional<FileOffer>(j, "offer");
  message.offset = json::optional<std::int64_t>(j, "offset");
  message.bytes = json::optional<Bytes>(j, "bytes");
  message.digest = json::optional<Bytes>(j, "digest");
  message.enabled = json::optional<bool>(j, "enabled");
  message.reason = json::optional<std::string>(j, "reason");
  return message;
}

}  // namespace orvel
