#pragma once
// Picks the file-transfer progress reports worth a line of output: the start of a transfer,
// then at most one line per interval, and always 100%; a percentage is never printed twice in a
// row. Plain value; the caller passes the time.
#include <cstdint>
#include <optional>
#include <string>

#include "core/files/file_transfer_event.hpp"
#include "core/runtime/clock.hpp"

namespace orvel {

class TransferProgress {
 public:
  static constexpr Nanos interval = std::chrono::milliseconds(250);

  // "NAME: 42% (1234 of 2938 bytes)", or nothing when this report is not to be printed.
  std::optional<std::string> line(const FileTransferEvent::Progress& progress,
                                  std::uint64_t nowNanos);

 private:
  std::optional<std::uint64_t> printedAt_;
  int printedPercent_ = -1;
};

}  // namespace orvel
