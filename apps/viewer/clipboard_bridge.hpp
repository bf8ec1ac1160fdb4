#pragma once
// Decides which clipboard changes cross to the host: text copied here goes out unless it is the
// host's own text coming back (the viewer puts the host's text on this clipboard, which reports
// that as a change), empty, not UTF-8 or larger than a host takes.
// Plain value; confined to the GUI thread.
#include <optional>
#include <string>

namespace orvel {

class ClipboardBridge {
 public:
  // This clipboard changed to text; what to send, if anything.
  std::optional<std::string> copiedHere(const std::string& text);
  // The host's clipboard text arrived; the caller puts it on this clipboard.
  void copiedOnHost(const std::string& text) { lastExchanged_ = text; }

 private:
  std::optional<std::string> lastExchanged_;  // the last text that crossed, either way
};

}  // namespace orvel
