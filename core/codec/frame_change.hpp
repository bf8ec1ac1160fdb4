#pragma once
// What a capture knows of how a frame differs from the one it produced before: the rows that may
// have changed. An encoder that compares each frame with the one it encoded before need then read
// only those rows, as long as it encoded that very frame.
#include <cstdint>
#include <optional>
#include <vector>

namespace orvel {

struct RowBand {
  int top = 0;     // first row
  int bottom = 0;  // one past the last row
  friend bool operator==(const RowBand&, const RowBand&) = default;
};

struct FrameChange {
  std::uint64_t stream = 0;  // the capture that made the frame; 0 when nothing is known
  std::uint64_t frame = 0;   // its count of frames made, this one included
  // Luma rows that may differ from the stream's frame before; nothing: any row may.
  std::optional<std::vector<RowBand>> rows;

  // The rows to compare when earlier is the last frame encoded; nothing: every row.
  const std::vector<RowBand>* rowsSince(const FrameChange& earlier) const {
    const bool next = stream != 0 && stream == earlier.stream && frame == earlier.frame + 1;
    return next && rows ? &*rows : nullptr;
  }
};

// A number no other capture of this process has: the stream of a FrameChange.
std::uint64_t newCaptureStreamId();

}  // namespace orvel
