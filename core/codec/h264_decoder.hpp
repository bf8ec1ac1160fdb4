#pragma once
// Turns VideoPackets back into NV12 pictures with libavcodec's h264 decoder. After any gap in the
// sequence numbers, change of SPS or PPS, or decode error it drops packets until a keyframe and
// asks the sender for one through onKeyframeNeeded. Accepts 4-byte length-prefixed payloads with
// SPS and PPS out of band, 8-bit 4:2:0, up to 3840 x 2160.
// Confined to the caller's decode queue: decode, requestRecovery and reset run there, and
// onFrame and onKeyframeNeeded are called on it from inside them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/codec/pixel_frame.hpp"
#include "core/protocol/video_packet.hpp"
#include "core/runtime/clock.hpp"

struct AVPacket;

namespace orvel {

class H264Decoder {
 public:
  static constexpr int maximumWidth = 3'840;
  static constexpr int maximumHeight = 2'160;

  explicit H264Decoder(std::shared_ptr<const Clock> clock = SystemClock::shared());
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // arrivalNanos: when the packet was received (monotonic), 0 when unknown. Fails with codec
  // when the parameter sets or the payload do not decode (the decoder then waits for a keyframe
  // and has asked for one) and with oversizedMessage for pictures beyond 3840 x 2160.
  void decode(const VideoPacket& packet, std::uint64_t arrivalNanos);
  // Waits for a keyframe and asks for one.
  void requestRecovery();
  // Forgets the stream: the next packet must be a keyframe.
  void reset();

  bool waitingForKeyframe() const { return waitingForKeyframe_; }

  std::function<void(const PixelFrame& frame)> onFrame;
  std::function<void()> onKeyframeNeeded;

 private:
  struct Session;
  struct Format {
    int width = 0;
    int height = 0;
  };

  void createSession(const VideoPacket& packet, ByteView paddedPayload);
  void submit(AVPacket& packet, std::uint64_t captured, std::uint64_t arrived);
  void keyframeNeeded();
  void failDecoding(int status);

  const std::shared_ptr<const Clock> clock_;
  std::unique_ptr<Session> session_;
  std::optional<Format> format_;
  Bytes sps_;
  Bytes pps_;
  std::uint64_t lastSequence_ = 0;
  bool waitingForKeyframe_ = true;
};

}  // namespace orvel
