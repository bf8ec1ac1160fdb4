#include "apps/viewer/clipboard_bridge.hpp"

#include "apps/client/client_session.hpp"
#include "core/runtime/graphemes.hpp"

namespace orvel {

std::optional<std::string> ClipboardBridge::copiedHere(const std::string& text) {
  if (text.empty() || text == lastExchanged_) return std::nullopt;
  if (text.size() > ClientSession::maximumClipboardBytes || !isValidUtf8(text)) return std::nullopt;
  lastExchanged_ = text;
  return text;
}

}  // namespace orvel
