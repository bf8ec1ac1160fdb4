#pragma once
// Reads the CLIPBOARD selection on a connection of its own: asks the owner to convert it, waits
// a bounded time for the answer, and takes INCR answers piece by piece. Each conversion has a
// requestor window of its own, destroyed at its end, so that an owner still sending pieces of
// an abandoned transfer gives up instead of writing into the next one.
// Thread-safe: one mutex around the connection; a read blocks its caller until it is done, so
// callers keep it off threads that must not wait.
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
  // The owner's answer, and each INCR piece, must come within this; a whole conversion within
  // deadline.
  static constexpr std::chrono::milliseconds patience{1000};
  static constexpr std::chrono::milliseconds deadline{3000};
  // An owner offering more targets than this is not asked for any.
  static constexpr std::size_t maximumTargets = 1024;

  explicit X11SelectionReader(std::unique_ptr<X11Connection> connection);
  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  // The targets the owner offers, by name; nothing when nobody owns the selection, the owner
  // does not answer or offers too many.
  std::optional<std::vector<std::string>> targets();
  // The content converted to target, as bytes; nothing when refused, unanswered or larger than
  // maximumBytes. Larger content is read no further than that: the transfer is abandoned.
  std::optional<Bytes> read(const std::string& target, std::size_t maximumBytes);

 private:
  struct Answer {
    Atom type = 0;
    int format = 0;
    Bytes bytes;                       // format 8
    std::vector<unsigned long> items;  // format 32
  };
  // maximumBytes counts the answer as it travels: 4 bytes per item of format 32.
  std::optional<Answer> convertLocked(Atom target, std::size_t maximumBytes);
  // Reads the property, and deletes it when remove and read whole; nothing when it is missing or
  // holds more than maximumBytes.
  std::optional<Answer> takePropertyLocked(Window window, std::size_t maximumBytes, bool remove);

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  Atom clipboard_ = 0;
  Atom property_ = 0;
  Atom incr_ = 0;
  Atom targets_ = 0;
};

}  // namespace orvel
