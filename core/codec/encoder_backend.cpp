#include "core/codec/encoder_backend.hpp"

namespace orvel {

std::string_view encoderPropertyName(EncoderPropertyKey key) {
  switch (key) {
    case EncoderPropertyKey::realTime:
      return "RealTime";
    case EncoderPropertyKey::allowFrameReordering:
      return "AllowFrameReordering";
    case EncoderPropertyKey::profileLevel:
      return "ProfileLevel";
    case EncoderPropertyKey::averageBitRate:
      return "AverageBitRate";
    case EncoderPropertyKey::expectedFrameRate:
      return "ExpectedFrameRate";
    case EncoderPropertyKey::maxKeyFrameInterval:
      return "MaxKeyFrameInterval";
    case EncoderPropertyKey::maxFrameDelayCount:
      return "MaxFrameDelayCount";
    case EncoderPropertyKey::prioritizeEncodingSpeedOverQuality:
      return "PrioritizeEncodingSpeedOverQuality";
  }
  return "Unknown";
}

}  // namespace orvel
