#pragma once
// sway's IPC messages as bytes: the 14-byte header ("i3-ipc", then the payload's length and the
// message type, both 32-bit in this machine's byte order) and the JSON payload of a reply.
// Replies come from another process: every problem is a reason in text, never a crash.
// Pure functions; thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/runtime/bytes.hpp"
#include "core/runtime/json_codec.hpp"

namespace orvel::sway_ipc {

enum class MessageType : std::uint32_t {
  runCommand = 0,
  getOutputs = 3,
  getTree = 4,
  getVersion = 7,
};

inline constexpr std::size_t headerSize = 14;
// A window tree is a few hundred kilobytes at most; anything near this is not sway talking.
inline constexpr std::uint32_t maximumPayload = 64u << 20;

// The result of one command of a run_command message.
struct CommandResult {
  bool success = false;
  std::string error;  // sway's reason when it failed
  friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

template <class T>
using Result = std::variant<T, std::string>;

Bytes encodeMessage(MessageType type, std::string_view payload);

// The payload length a reply header announces: the header must be whole, carry the magic and
// answer the request of type expected.
Result<std::uint32_t> replyLength(ByteView header, MessageType expected);

// The payload as JSON. Bytes that are not UTF-8 (an X11 title, say) become U+FFFD first, so one
// odd title does not cost the whole answer.
Result<Json> parsePayload(ByteView payload);

// A run_command reply: one result per command, in order.
Result<std::vector<CommandResult>> commandResults(const Json& reply);

}  // namespace orvel::sway_ipc
