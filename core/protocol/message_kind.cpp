#include "core/protocol/message_kind.hpp"

#include <array>

namespace orvel {

std::string_view name(MessageKind kind) {
  static constexpr std::array<std::string_view, 18> names = {
      "hello",          "accepted",   "video",           "input",      "clipboard",
      "ping",           "pong",       "requestKeyframe", "goodbye",    "displayProfile",
      "desktopControl", "windowList", "sessionError",    "mediaOffer", "mediaFallback",
      "mediaFeedback",  "cursor",     "fileTransfer"};
  const auto raw = rawValue(kind);
  // A byte from the wire may name no kind; logging it must not read outside the table.
  if (raw < rawValue(MessageKind::hello) || raw > names.size()) return "unknown";
  return names[raw - 1u];
}

}  // namespace orvel
