#pragma once
// One encoded H.264 access unit and its binary record (the video payload):
// sequence u64, captureTime u64, keyframe u8, SPS length u16, PPS length u16, SPS, PPS, AVCC.
#include <cstdint>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel {

struct VideoPacket {
  static constexpr std::size_t headerSize = 21;
  static constexpr std::size_t maximumParameterSet = 4'096;
  static constexpr std::size_t maximumAvcc = 8'380'394;

  std::uint64_t sequence = 0;
  std::uint64_t captureTime = 0;  // nanoseconds of the host's monotonic clock
  bool isKeyframe = false;
  Bytes sps;
  Bytes pps;
  Bytes avcc;  // 4-byte length-prefixed NAL units

  // oversizedMessage when SPS or PPS exceed 4,096 bytes, or avcc is empty or too long.
  Bytes encoded() const;
  // invalidMessage unless data is a well-formed record with 1-4,096-byte parameter sets and
  // at least one avcc byte. The fields are independent copies.
  static VideoPacket decode(ByteView data);

  friend bool operator==(const VideoPacket&, const VideoPacket&) = default;
};

}  // namespace orvel
