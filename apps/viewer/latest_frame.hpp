#pragma once
// Hands decoded pictures from the decoding queue to the GUI thread, newest only: a picture that
// was not shown yet when a newer one arrives is dropped, so a slow display never piles frames
// up or falls behind the stream.
// Thread-safe: one mutex, never held while calling out.
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/codec/pixel_frame.hpp"

namespace orvel {

class LatestFrame {
 public:
  // Keeps frame in place of any unshown one. True when the slot was empty: only then does the
  // caller wake the GUI thread, so at most one wake is ever pending.
  bool offer(PixelFrame frame);
  // The newest frame not yet taken.
  std::optional<PixelFrame> take();
  // Frames replaced before anybody took them.
  std::uint64_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::optional<PixelFrame> frame_;
  std::uint64_t dropped_ = 0;
};

}  // namespace orvel
