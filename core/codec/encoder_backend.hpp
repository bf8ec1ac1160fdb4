#pragma once
// The platform side of H264Encoder: a factory of compression sessions and what a session hands
// back per frame. The encoder's rules are written against this interface only, so a scripted
// fake can stand in for libavcodec in tests.
//
// Contract: createSession and every CompressionSession call come from one serial queue (the
// encoder's owner). For each frame that encodeFrame accepted (status 0) the output callback runs
// exactly once, on the session's own thread, unless invalidate comes first; it never runs after
// invalidate has returned. A frame that encodeFrame refused gets no callback.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/codec/frame_change.hpp"
#include "core/codec/pixel_buffer.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel {

// Status values shared by every backend; libavcodec failures pass through as AVERROR codes.
struct EncoderStatus {
  static constexpr std::int32_t propertyNotSupported = -12900;
  static constexpr std::int32_t propertyReadOnly = -12901;
  static constexpr std::int32_t parameterError = -12902;
  static constexpr std::int32_t invalidSession = -12903;
  static constexpr std::int32_t parameterSetNotFound = -12710;
};

// Info flag on an output: the session dropped the frame instead of encoding it.
inline constexpr std::uint32_t frameDroppedFlag = 2;

enum class EncoderPropertyKey {
  realTime,
  allowFrameReordering,
  profileLevel,
  averageBitRate,
  expectedFrameRate,
  maxKeyFrameInterval,
  maxFrameDelayCount,
  prioritizeEncodingSpeedOverQuality,
};

// The key's stable name, as error texts print it ("RealTime", "MaxFrameDelayCount", ...).
std::string_view encoderPropertyName(EncoderPropertyKey key);

using EncoderValue = std::variant<bool, std::int64_t, std::string>;

inline constexpr std::string_view profileLevelHighAuto = "H264_High_AutoLevel";

struct EncoderSpecification {
  bool requireHardwareAcceleratedVideoEncoder = false;
  bool enableLowLatencyRateControl = false;
};

// Passed with each frame and handed back with its output.
struct EncodeContext {
  std::uint64_t timestamp = 0;  // capture time, monotonic nanoseconds
  std::uint64_t submitted = 0;  // just before the frame went to the session
  FrameChange change;           // what the capture knows of the frame's change
};

using SampleAttachments = std::map<std::string, EncoderValue, std::less<>>;
inline constexpr std::string_view notSyncAttachment = "NotSync";

// One encoded frame as the session produced it.
struct EncodedSample {
  bool dataReady = true;
  // The format description's parameter sets: index 0 is the SPS, 1 the PPS, without start codes.
  std::optional<std::vector<Bytes>> parameterSets;
  // The data buffer: NAL units each preceded by its 4-byte big-endian length.
  std::optional<Bytes> data;
  std::vector<SampleAttachments> attachments;
};

using EncoderOutput =
    std::function<void(std::shared_ptr<EncodeContext> context, std::int32_t status,
                       std::uint32_t infoFlags, std::optional<EncodedSample> sample)>;

class CompressionSession {
 public:
  virtual ~CompressionSession() = default;
  virtual std::int32_t setProperty(EncoderPropertyKey key, const EncoderValue& value) = 0;
  virtual std::int32_t prepareToEncodeFrames() = 0;
  // Hands the frame over and returns at once.
  virtual std::int32_t encodeFrame(std::shared_ptr<const PixelBuffer> buffer,
                                   std::chrono::nanoseconds presentationTime, bool forceKeyframe,
                                   std::shared_ptr<EncodeContext> context) = 0;
  // Blocks until every frame handed over so far has had its output callback.
  virtual std::int32_t completeFrames() = 0;
  // Ends the session; frames still queued get no callback.
  virtual void invalidate() = 0;
  // The encoder the session opened and the settings it opened with, as one line of text, once
  // prepareToEncodeFrames has succeeded; empty before, or where a backend does not say.
  virtual std::string description() const { return {}; }
};

class EncoderBackend {
 public:
  struct Created {
    std::int32_t status = 0;
    std::unique_ptr<CompressionSession> session;
  };

  virtual ~EncoderBackend() = default;
  virtual Created createSession(int width, int height, const EncoderSpecification& specification,
                                EncoderOutput output) = 0;
};

}  // namespace orvel
