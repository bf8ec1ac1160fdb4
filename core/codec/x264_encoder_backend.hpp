#pragma once
// Compression sessions on libx264 itself rather than through libavcodec. With low-latency rate
// control and no B-frames each frame is encoded at a quantizer of its own that FrameQpControl
// chooses (libx264 at constant QP, which takes a frame's quantizer within its range and skips
// the quarter-size analysis its other modes run on every frame): libx264's ABR with a one-frame
// VBV costs about a third more CPU per frame and starves keyframes, leaving screen content
// blurred at the lower rates. Each session encodes on its own
// thread and delivers its outputs there; SPS and PPS stay out of band and payloads are 4-byte
// length-prefixed. The property mapping follows LibavEncoderBackend's (preset ultrafast with the
// High profile's tools, tune zerolatency with sliced threads, closed GOPs, IDR keyframes on
// request). Without low-latency rate control, or with B-frames, libx264's own ABR runs instead.
// Thread-safe as EncoderBackend says.
#include "core/codec/encoder_backend.hpp"

namespace orvel {

class X264EncoderBackend final : public EncoderBackend {
 public:
  Created createSession(int width, int height, const EncoderSpecification& specification,
                        EncoderOutput output) override;
};

}  // namespace orvel
