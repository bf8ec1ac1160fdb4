#include "apps/viewer/latest_frame.hpp"

#include <utility>

namespace orvel {

bool LatestFrame::offer(PixelFrame frame) {
  std::optional<PixelFrame> replaced;  // released after the lock
  std::lock_guard lock(mutex_);
  const bool wasEmpty = !frame_;
  if (!wasEmpty) ++dropped_;
  replaced = std::exchange(frame_, std::move(frame));
  return wasEmpty;
}

std::optional<PixelFrame> LatestFrame::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(frame_, std::nullopt);
}

std::uint64_t LatestFrame::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace orvel
