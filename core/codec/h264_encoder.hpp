#pragma once
// Turns NV12 frames into VideoPackets through one compression session: admits at most one or
// two frames at a time, forces a keyframe whenever the stream may have broken, numbers the
// packets without gaps and lets its owner change the bit rate while it runs.
// Thread-safe as follows: encode, requestKeyframe, setBitrate and invalidate come from the
// owner's serial queue; outputs arrive on the session's thread, which calls onPacket,
// onFrameDropped and onError. One mutex guards the admission state, never held while calling out.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/codec/encoder_backend.hpp"
#include "core/codec/pixel_buffer.hpp"
#include "core/protocol/video_packet.hpp"
#include "core/runtime/clock.hpp"

namespace orvel {

// What the capture pipeline passes, apart from the size and frame rate of the capture.
struct H264EncoderParameters {
  int width = 0;
  int height = 0;
  int frameRate = 60;
  std::int64_t bitRate = 12'000'000;
  bool requireHardware = true;
  bool lowLatencyRateControl = false;
  int framesInFlight = 1;
  bool prioritizeSpeed = false;
  int frameDelay = 1;
};

class H264Encoder : public std::enable_shared_from_this<H264Encoder> {
 public:
  static constexpr std::int64_t minimumBitRate = 1'000'000;
  static constexpr std::int64_t maximumBitRate = 30'000'000;

  // The session comes from libavcodec: a hardware encoder when one is required and present,
  // libx264 otherwise; from OpenH264 instead when the environment has ORVEL_ENCODER=openh264. codec
  // when the session cannot be created or prepared; permission with "Encoder property <key>:
  // <status>" or "Encoder speed preference: <status>" when it refuses a setting.
  static std::shared_ptr<H264Encoder> create(const H264EncoderParameters& parameters);
  static std::shared_ptr<H264Encoder> create(const H264EncoderParameters& parameters,
                                             std::shared_ptr<EncoderBackend> backend,
                                             std::shared_ptr<const Clock> clock);

  // True when the frame was handed to the session; false without a session or when the
  // in-flight limit is reached (nothing else changes then).
  bool encode(std::shared_ptr<const PixelBuffer> buffer, std::chrono::nanoseconds presentationTime,
              std::uint64_t captureTimestamp, FrameChange change = {});
  void requestKeyframe();
  // Clamped to 1,000,000 ... 30,000,000. invalidMessage after invalidate; codec when refused.
  void setBitrate(std::int64_t bitsPerSecond);
  // Waits for every frame in flight, then ends the session. Idempotent.
  void invalidate();

  int maximumFramesInFlight() const { return maximumFramesInFlight_; }
  // The encoder the session opened and its settings ("libx264 preset ultrafast ..."); empty
  // where the backend does not say.
  const std::string& description() const { return description_; }
  bool encodingSpeedHintApplied() const { return encodingSpeedHintApplied_; }

  // Set after creation and before the first encode. Called on the session's thread.
  std::function<void(VideoPacket packet, double encodeMilliseconds)> onPacket;
  std::function<void()> onFrameDropped;
  std::function<void(const std::string& message)> onError;

  struct Private;
  H264Encoder(const Private&, int maximumFramesInFlight, std::shared_ptr<const Clock> clock);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

 private:
  void handleOutput(const std::shared_ptr<EncodeContext>& context, std::int32_t status,
                    std::uint32_t infoFlags, std::optional<EncodedSample> sample);
  std::optional<std::uint64_t> nextSequence(std::int32_t status, bool dropped);
  void forceNextKeyframe();
  void failCreation(const std::string& message);

  const std::shared_ptr<const Clock> clock_;
  std::unique_ptr<CompressionSession> session_;  // owner's queue only
  std::mutex lock_;
  int inFlight_ = 0;
  const int maximumFramesInFlight_;
  bool needsKeyframe_ = true;
  std::uint64_t sequence_ = 0;
  bool encodingSpeedHintApplied_ = false;
  std::string description_;
};

// Builds the packet from one output: the payload is moved, not copied. invalidMessage when the
// sample has no ready data, format or data buffer; codec when a parameter set is missing.
VideoPacket makeVideoPacket(EncodedSample sample, std::uint64_t sequence,
                            std::uint64_t captureTime);

}  // namespace orvel
