#pragma once
// The desktop's general clipboard: plain text and local files, and a count of its changes.
// Contract: thread-safe. changeCount() is cheap (no round trip); it grows by at least one at
// every change of the content by anyone, and the writes below have raised it before they
// return, so a caller that reads it right after its own write will not see that write again.
// Reads wait a bounded time for the content's owner and answer nothing when it does not reply.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::int64_t changeCount() = 0;
  // The content as UTF-8 text; nothing when it is not text (an image, files, nothing at all).
  virtual std::optional<std::string> readText() = 0;
  // Replaces the content with text; false when the desktop refused.
  virtual bool writeText(const std::string& text) = 0;
  // The local files on the clipboard, absolute paths in order; nothing when the content is not a
  // list of files. Links to other hosts are left out.
  virtual std::optional<std::vector<std::filesystem::path>> readFiles() = 0;
  // Replaces the content with these files (absolute paths); false when the desktop refused.
  virtual bool writeFiles(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace orvel
