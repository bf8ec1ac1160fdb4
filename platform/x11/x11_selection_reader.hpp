#pragma once
// Reads the CLIPBOARD selection on a connection of its own: asks the owner to convert it, waits
// a bounded time for the answer, and takes INCR answers piece by piece.
// Thread-safe: one mutex around the connection; a read blocks its caller until it is done.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/bytes.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

class X11SelectionReader {
 public:
  // The owner's answer, and each INCR piece, must come within this.
  static constexpr std::chrono::milliseconds patience{1000};
  // Larger contents are not read.
  static constexpr std::size_t maximumBytes = 64 << 20;

  explicit X11SelectionReader(std::unique_ptr<X11Connection> connection);
  ~X11SelectionReader();
  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  // The targets the owner offers, by name; nothing when nobody owns the selection or the owner
  // does not answer.
  std::optional<std::vector<std::string>> targets();
  // The content converted to target, as bytes; nothing when refused, unanswered or too large.
  std::optional<Bytes> read(const std::string& target);

 private:
  struct Answer {
    Atom type = 0;
    int format = 0;
    Bytes bytes;                       // format 8
    std::vector<unsigned long> items;  // format 32
  };
  std::optional<Answer> convertLocked(Atom target);
  // Reads and deletes our property; nothing when it is too large or missing.
  std::optional<Answer> takePropertyLocked();

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom property_ = 0;
  Atom incr_ = 0;
  Atom targets_ = 0;
};

}  // namespace orvel
