#pragma once
// Compression sessions on Cisco's OpenH264 encoder, for screen content in real time. Each session
// encodes on its own thread (OpenH264 adds slice threads of its own) and delivers its outputs
// there; SPS and PPS stay out of band and payloads are 4-byte length-prefixed, as with
// LibavEncoderBackend. Thread-safe: createSession may be called from any thread; a session
// follows the contract of EncoderBackend.
//
// How the properties map onto OpenH264:
//   RealTime, MaxFrameDelayCount       nothing to do: every frame comes out before the next goes in
//   AllowFrameReordering               nothing to do: OpenH264 has no B-frames
//   ProfileLevel H264_High_AutoLevel   High profile with CABAC, level chosen by OpenH264
//   AverageBitRate                     bit-rate rate control; with low-latency rate control also a
//                                      maximum rate of the same value, and frames may be skipped
//                                      to keep to it (delivered as dropped). Changes while running
//                                      take effect from the next frame.
//   ExpectedFrameRate                  the rate control's frame rate
//   MaxKeyFrameInterval                IDR period
//   PrioritizeEncodingSpeedOverQuality low complexity, Constrained Baseline
// Forced keyframes are IDR frames. Hardware is never used. OpenH264's failures come back as its
// negated return code.
#include "core/codec/encoder_backend.hpp"

namespace orvel {

class OpenH264EncoderBackend final : public EncoderBackend {
 public:
  Created createSession(int width, int height, const EncoderSpecification& specification,
                        EncoderOutput output) override;
};

}  // namespace orvel
