#include "core/codec/h264_encoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/codec/libav_encoder_backend.hpp"
#include "core/codec/openh264_encoder_backend.hpp"
#include "core/codec/x264_encoder_backend.hpp"
#include "core/protocol/orvel_error.hpp"

namespace orvel {

struct H264Encoder::Private {};

namespace {

// A hardware encoder through libavcodec where one is asked for and the machine has one, else
// libx264 itself.
class PreferredBackend final : public EncoderBackend {
 public:
  Created createSession(int width, int height, const EncoderSpecification& specification,
                        EncoderOutput output) override {
    const bool hardware = specification.requireHardwareAcceleratedVideoEncoder &&
                          LibavEncoderBackend::encoderName(true) != "libx264";
    if (hardware) return libav_.createSession(width, height, specification, std::move(output));
    return x264_.createSession(width, height, specification, std::move(output));
  }

 private:
  LibavEncoderBackend libav_;
  X264EncoderBackend x264_;
};

// ORVEL_ENCODER=openh264 or libav picks that backend instead, to compare them on a real desktop.
std::shared_ptr<EncoderBackend> chosenBackend() {
  const char* chosen = std::getenv("ORVEL_ENCODER");
  const std::string_view name = chosen ? chosen : "";
  if (name == "openh264") return std::make_shared<OpenH264EncoderBackend>();
  if (name == "libav") return std::make_shared<LibavEncoderBackend>();
  return std::make_shared<PreferredBackend>();
}

}  // namespace

H264Encoder::H264Encoder(const Private&, int maximumFramesInFlight,
                         std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), maximumFramesInFlight_(maximumFramesInFlight) {}

H264Encoder::~H264Encoder() {
  invalidate();
  onPacket = nullptr;
  onFrameDropped = nullptr;
  onError = nullptr;
}

std::shared_ptr<H264Encoder> H264Encoder::create(const H264EncoderParameters& parameters) {
  return create(parameters, chosenBackend(), SystemClock::shared());
}

std::shared_ptr<H264Encoder> H264Encoder::create(const H264EncoderParameters& p,
                                                 std::shared_ptr<EncoderBackend> backend,
                                                 std::shared_ptr<const Clock> clock) {
  auto encoder =
      std::make_shared<H264Encoder>(Private{}, p.framesInFlight >= 2 ? 2 : 1, std::move(clock));
  std::weak_ptr<H264Encoder> weak = encoder;
  auto created = backend->createSession(
      p.width, p.height, EncoderSpecification{p.requireHardware, p.lowLatencyRateControl},
      [weak](std::shared_ptr<EncodeContext> context, std::int32_t status, std::uint32_t flags,
             std::optional<EncodedSample> sample) {
        if (auto self = weak.lock()) self->handleOutput(context, status, flags, std::move(sample));
      });
  if (created.status != 0 || !created.session) {
    if (created.session) created.session->invalidate();
    throw OrvelError::codec(created.status);
  }
  encoder->session_ = std::move(created.session);
  CompressionSession& session = *encoder->session_;

  using Key = EncoderPropertyKey;
  const std::pair<Key, EncoderValue> properties[] = {
      {Key::realTime, true},
      {Key::allowFrameReordering, false},
      {Key::profileLevel, std::string(profileLevelHighAuto)},
      {Key::averageBitRate, p.bitRate},
      {Key::expectedFrameRate, std::int64_t{p.frameRate}},
      {Key::maxKeyFrameInterval, std::int64_t{p.frameRate} * 2},
      {Key::maxFrameDelayCount, std::int64_t{p.frameDelay > 0 ? 1 : 0}},
  };
  for (const auto& [key, value] : properties) {
    const std::int32_t status = session.setProperty(key, value);
    if (status == 0) continue;
    if (status == EncoderStatus::propertyNotSupported && key == Key::maxFrameDelayCount) continue;
    encoder->failCreation("Encoder property " + std::string(encoderPropertyName(key)) + ": " +
                          std::to_string(status));
  }

  if (p.prioritizeSpeed) {
    const std::int32_t status = session.setProperty(Key::prioritizeEncodingSpeedOverQuality, true);
    if (status == 0)
      encoder->encodingSpeedHintApplied_ = true;
    else if (status != EncoderStatus::propertyNotSupported)
      encoder->failCreation("Encoder speed preference: " + std::to_string(status));
  }

  if (const std::int32_t status = session.prepareToEncodeFrames(); status != 0)
    throw OrvelError::codec(status);
  encoder->description_ = session.description();
  return encoder;
}

void H264Encoder::failCreation(const std::string& message) {
  session_->invalidate();
  session_.reset();
  throw OrvelError::permission(message);
}

bool H264Encoder::encode(std::shared_ptr<const PixelBuffer> buffer,
                         std::chrono::nanoseconds presentationTime, std::uint64_t captureTimestamp,
                         FrameChange change) {
  if (!session_) return false;
  std::shared_ptr<EncodeContext> context;
  bool force = false;
  {
    std::lock_guard guard(lock_);
    if (inFlight_ >= maximumFramesInFlight_) return false;
    ++inFlight_;
    context = std::make_shared<EncodeContext>(
        EncodeContext{captureTimestamp, clock_->monotonicNanos(), std::move(change)});
    force = std::exchange(needsKeyframe_, false);
  }
  const std::int32_t status =
      session_->encodeFrame(std::move(buffer), presentationTime, force, std::move(context));
  if (status == 0) return true;
  {
    std::lock_guard guard(lock_);
    --inFlight_;
    needsKeyframe_ = true;
  }
  if (onError) onError("Encode: " + std::to_string(status));
  return false;
}

void H264Encoder::requestKeyframe() {
  forceNextKeyframe();
}

void H264Encoder::forceNextKeyframe() {
  std::lock_guard guard(lock_);
  needsKeyframe_ = true;
}

void H264Encoder::setBitrate(std::int64_t bitsPerSecond) {
  if (!session_) throw OrvelError::invalidMessage();
  const std::int64_t clamped = std::clamp(bitsPerSecond, minimumBitRate, maximumBitRate);
  if (const std::int32_t status =
          session_->setProperty(EncoderPropertyKey::averageBitRate, clamped);
      status != 0)
    throw OrvelError::codec(status);
}

void H264Encoder::invalidate() {
  if (!session_) return;
  session_->completeFrames();
  session_->invalidate();
  session_.reset();
}

std::optional<std::uint64_t> H264Encoder::nextSequence(std::int32_t status, bool dropped) {
  // Caller holds lock_. After a failed frame the receiver's references are in doubt, so the
  // next frame must stand alone; a drop before the first packet leaves the stream without its
  // opening keyframe. Dropped and failed outputs take no number.
  if (status != 0) {
    needsKeyframe_ = true;
    return std::nullopt;
  }
  if (dropped) {
    if (sequence_ == 0) needsKeyframe_ = true;
    return std::nullopt;
  }
  return ++sequence_;
}

void H264Encoder::handleOutput(const std::shared_ptr<EncodeContext>& context, std::int32_t status,
                               std::uint32_t infoFlags, std::optional<EncodedSample> sample) {
  const bool dropped = status == 0 && (!sample || (infoFlags & frameDroppedFlag) != 0);
  std::optional<std::uint64_t> number;
  {
    std::lock_guard guard(lock_);
    number = nextSequence(status, dropped);
    --inFlight_;
  }
  if (dropped) {
    if (onFrameDropped) onFrameDropped();
    return;
  }
  if (status == 0 && sample && context && number) {
    try {
      VideoPacket packet = makeVideoPacket(std::move(*sample), *number, context->timestamp);
      const double milliseconds =
          static_cast<double>(clock_->monotonicNanos() - context->submitted) / 1'000'000.0;
      if (onPacket) onPacket(std::move(packet), milliseconds);
    } catch (const OrvelError& error) {
      forceNextKeyframe();
      if (onError) onError(error.errorDescription());
    }
    return;
  }
  forceNextKeyframe();
  if (onError) onError("Encoder callback: " + std::to_string(status));
}

VideoPacket makeVideoPacket(EncodedSample sample, std::uint64_t sequence,
                            std::uint64_t captureTime) {
  if (!sample.dataReady || !sample.parameterSets || !sample.data)
    throw OrvelError::invalidMessage();

  // A sample counts as a keyframe unless it says otherwise with a Bool NotSync.
  bool isKeyframe = true;
  if (!sample.attachments.empty()) {
    const auto& first = sample.attachments.front();
    if (const auto it = first.find(notSyncAttachment); it != first.end())
      if (const bool* notSync = std::get_if<bool>(&it->second)) isKeyframe = !*notSync;
  }

  auto parameterSet = [&](std::size_t index) -> Bytes& {
    auto& sets = *sample.parameterSets;
    if (index >= sets.size()) throw OrvelError::codec(EncoderStatus::parameterSetNotFound);
    if (sets[index].empty()) throw OrvelError::codec(0);
    return sets[index];
  };
  VideoPacket packet;
  packet.sps = std::move(parameterSet(0));
  packet.pps = std::move(parameterSet(1));
  packet.sequence = sequence;
  packet.captureTime = captureTime;
  packet.isKeyframe = isKeyframe;
  packet.avcc = std::move(*sample.data);
  return packet;
}

}  // namespace orvel
