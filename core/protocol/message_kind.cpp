#include "core/protocol/message_kind.hpp"

#include <array>

namespace orvel {

std::string_view name(MessageKind kind) {
  static constexpr std::array<std::string_view, 18> names = {
      "hello",        "accepted",       "video",          "input",         "clipboard",
      "ping",         "pong",           "requestKeyframe", "goodbye",      "displayProfile",
      "desktopControl", "windowList",   "sessionError",   "mediaOffer",    "mediaFallback",
      "mediaFeedback", "cursor",        "fileTransfer"};
  return names[rawValue(kind) - 1];
}

}  // namespace orvel
