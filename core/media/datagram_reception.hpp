#pragma once
// The receive side of the video path: fragments into frames, the minimum frame, sequence gaps
// counted as loss, and the feedback built from those counts. Takes `now`; owns no timer.
// Confined to its owner's queue.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/media/media_feedback.hpp"
#include "core/media/video_reassembly.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel {

class DatagramReception {
 public:
  // A frame shorter than a packet header cannot be a VideoPacket.
  static constexpr std::size_t minimumFrame = 21;

  struct Result {
    std::optional<Bytes> frame;  // a complete frame
    bool fault = false;          // malformed fragment or short frame: the path must close
  };
  Result add(ByteView fragment, std::uint64_t nowNanos);

  // The statistics since the last call; then the frame counters start again.
  MediaFeedback feedback(double decodeQueueMS, std::optional<double> medianRttMS);

  std::int64_t receivedFrames() const { return receivedFrames_; }
  std::uint64_t missingFrames() const { return missingFrames_; }

 private:
  VideoReassembly assembly_;
  std::uint64_t previousSequence_ = 0;
  std::int64_t receivedFrames_ = 0;
  std::uint64_t missingFrames_ = 0;
};

}  // namespace orvel
