#pragma once
// Compression sessions on FFmpeg's libavcodec. When hardware is required and the machine has an
// H.264 encoder (h264_nvenc with the NVIDIA driver loaded, h264_vaapi on a DRM render node) the
// session uses it; otherwise libx264. Each session encodes on its own thread and delivers its
// outputs there; SPS and PPS stay out of band and payloads are 4-byte length-prefixed.
// Thread-safe: createSession may be called from any thread; a session follows the contract of
// EncoderBackend.
//
// How the properties map onto libx264:
//   RealTime, MaxFrameDelayCount <= 1  tune zerolatency with sliced threads: every frame comes out
//                                      before the next goes in (no lookahead, no frame threads)
//   AllowFrameReordering false         no B-frames
//   ProfileLevel H264_High_AutoLevel   profile high with its tools on (CABAC, 8x8 transform,
//                                      deblocking), level chosen by x264
//   AverageBitRate                     ABR; with low-latency rate control also a maximum rate of
//                                      the same value and a VBV buffer of one frame. Changes while
//                                      running take effect from the next frame, without reopening.
//   ExpectedFrameRate                  the rate control's frame rate (time base 1/fps)
//   MaxKeyFrameInterval                GOP length; GOPs are closed, so every keyframe is an IDR
//   PrioritizeEncodingSpeedOverQuality plain ultrafast: the High tools off (Constrained Baseline)
// Forced keyframes are IDR frames.
#include <string>
#include <string_view>

#include "core/codec/encoder_backend.hpp"

namespace orvel {

class LibavEncoderBackend final : public EncoderBackend {
 public:
  // ultrafast's analysis with the High profile's coding tools put back: on screen and full-motion
  // content as good as superfast at 12 Mbit/s for about three quarters of its CPU time, and a
  // 1920x1080 frame in about half a 60 Hz interval on two shared cores.
  static constexpr std::string_view x264Preset = "ultrafast";
  static constexpr std::string_view x264HighProfileTools = "cabac=1:8x8dct=1:deblock=1";

  Created createSession(int width, int height, const EncoderSpecification& specification,
                        EncoderOutput output) override;

  // The libavcodec encoder a session gets: hardware is looked for once per process.
  static std::string encoderName(bool requireHardware);
};

}  // namespace orvel
