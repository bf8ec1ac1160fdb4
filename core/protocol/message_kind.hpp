#pragma once
// The one-byte message kinds of the control connection.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

enum class MessageKind : std::uint8_t {
  hello = 1,
  accepted,
  video,
  input,
  clipboard,
  ping,
  pong,
  requestKeyframe,
  goodbye,
  displayProfile,
  desktopControl,
  windowList,
  sessionError,
  mediaOffer,
  mediaFallback,
  mediaFeedback,
  cursor,
  fileTransfer,
};

constexpr std::uint8_t rawValue(MessageKind kind) {
  return static_cast<std::uint8_t>(kind);
}

// Nothing for 0 and for 19-255.
constexpr std::optional<MessageKind> messageKindFromByte(std::uint8_t byte) {
  if (byte < rawValue(MessageKind::hello) || byte > rawValue(MessageKind::fileTransfer))
    return std::nullopt;
  return static_cast<MessageKind>(byte);
}

// "unknown" for a value that is no kind.
std::string_view name(MessageKind kind);

}  // namespace orvel
