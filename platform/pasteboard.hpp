#pragma once
// The desktop's general clipboard: plain text and local files, and a count of its changes.
// Contract: thread-safe. changeCount() is cheap (no round trip); it grows by at least one at
// every change of the content by anyone, and the writes below have raised it before they
// return, so a caller that reads it right after its own write will not see that write again.
// Reads never wait on the caller's thread: the content's owner may be slow, or may be the
// caller's own thread. They return at once and answer later through done, from a thread of the
// pasteboard's own (or at once from the caller's, when the answer needs no waiting); an owner
// that does not reply within a bounded time is answered with nothing. Content over a read's
// limit is not read past it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class Pasteboard {
 public:
  using TextDone = std::function<void(std::optional<std::string>)>;
  using FilesDone = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

  virtual ~Pasteboard() = default;
  virtual std::int64_t changeCount() = 0;
  // The content as UTF-8 text; nothing when it is not text (an image, files, nothing at all) or
  // is longer than maximumBytes.
  virtual void readText(std::size_t maximumBytes, TextDone done) = 0;
  // Replaces the content with text; false when the desktop refused.
  virtual bool writeText(const std::string& text) = 0;
  // The local files on the clipboard, absolute paths in order; nothing when the content is not a
  // list of files or names more than maximumFiles. Links to other hosts are left out.
  virtual void readFiles(std::size_t maximumFiles, FilesDone done) = 0;
  // Replaces the content with these files (absolute paths); false when the desktop refused.
  virtual bool writeFiles(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace orvel
