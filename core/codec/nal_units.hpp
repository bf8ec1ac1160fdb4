#pragma once
// H.264 NAL unit framing: the Annex B byte stream that encoders write and the 4-byte
// length-prefixed form (AVCC) that travels in VideoPacket, plus the avcC record that tells a
// decoder about the latter.
#include <cstdint>
#include <vector>

#include "core/runtime/bytes.hpp"

namespace orvel::NalUnits {

inline constexpr int sequenceParameterSet = 7;
inline constexpr int pictureParameterSet = 8;
inline constexpr int accessUnitDelimiter = 9;

inline int unitType(ByteView unit) {
  return unit.empty() ? -1 : unit[0] & 0x1F;
}

// The units of an Annex B stream, without start codes or trailing zero bytes.
std::vector<ByteView> splitAnnexB(ByteView stream);

// Appends the unit preceded by its length as 4 bytes, big-endian.
void appendLengthPrefixed(Bytes& out, ByteView unit);

// AVCDecoderConfigurationRecord with one SPS, one PPS and 4-byte lengths; empty unless sps is a
// sequence parameter set of at least 4 bytes and pps a picture parameter set, each below 64 KiB.
Bytes avcDecoderConfiguration(ByteView sps, ByteView pps);

}  // namespace orvel::NalUnits
