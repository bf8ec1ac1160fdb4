#pragma once
// One decoded picture with the timings the client keeps for its latency statistics.
#include <cstdint>
#include <memory>

#include "core/codec/pixel_buffer.hpp"

namespace orvel {

struct PixelFrame {
  std::shared_ptr<const PixelBuffer> buffer;
  double decodeMilliseconds = 0;       // from submission to output
  std::uint64_t hostCaptureNanos = 0;  // the host's capture time of the frame
  std::uint64_t decodeFinishedNanos = 0;
  // From arrival to submission; 0 when the arrival time is unknown (0) or later than submission.
  double queueDelayMilliseconds = 0;
};

}  // namespace orvel
