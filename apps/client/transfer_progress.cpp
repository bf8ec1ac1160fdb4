#include "apps/client/transfer_progress.hpp"

namespace orvel {

std::optional<std::string> TransferProgress::line(const FileTransferEvent::Progress& progress,
                                                  std::uint64_t nowNanos) {
  const int percent =
      progress.total <= 0 ? 100 : static_cast<int>(progress.done * 100 / progress.total);
  // Every transfer starts with a report of 0 bytes done.
  if (progress.done == 0) printedPercent_ = -1;
  const bool due = printedPercent_ < 0 || percent == 100 || !printedAt_ ||
                   nowNanos - *printedAt_ >= static_cast<std::uint64_t>(interval.count());
  if (!due || percent == printedPercent_) return std::nullopt;
  printedAt_ = nowNanos;
  printedPercent_ = percent;
  return progress.name + ": " + std::to_string(percent) + "% (" + std::to_string(progress.done) +
         " of " + std::to_string(progress.total) + " bytes)";
}

}  // namespace orvel
