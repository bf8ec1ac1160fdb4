#pragma once
// Which rows a recycled buffer lacks. The pool hands back buffers that hold older frames; one
// of those is brought up to date by writing only the rows that changed in the frames after the
// one it holds, rather than copying the whole last frame into it.
// Not thread-safe: the capture thread owns it.
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/pixels/row_bands.hpp"

namespace orvel {

class PixelBuffer;

class FrameHistory {
 public:
  // Frames whose changed rows are remembered.
  static constexpr std::size_t depth = 8;

  // The rows to write into buffer for a new frame whose own changed rows are bands; nothing
  // when the buffer's content is unknown or older than the history (every row is then due).
  std::optional<std::vector<RowBand>> rowsToWrite(const PixelBuffer* buffer,
                                                  const std::vector<RowBand>& bands,
                                                  int height) const;
  // buffer now holds the newest frame, in which bands changed (nothing: every row was written);
  // returns that frame's change, for the encoder.
  FrameChange wrote(const PixelBuffer* buffer, std::optional<std::vector<RowBand>> bands);
  // A buffer made anew, perhaps where a freed one was: what that one held is not in it.
  void forget(const PixelBuffer* buffer) { holds_.erase(buffer); }

 private:
  const std::uint64_t stream_ = newCaptureStreamId();
  std::uint64_t newest_ = 0;
  // Buffers holding this frame or a later one can be brought up to date from recent_.
  std::uint64_t oldestKnown_ = 0;
  std::deque<std::pair<std::uint64_t, std::vector<RowBand>>> recent_;  // frames after oldestKnown_
  std::unordered_map<const PixelBuffer*, std::uint64_t> holds_;
};

}  // namespace orvel
