#include "core/codec/nal_units.hpp"

#include "core/protocol/big_endian.hpp"

namespace orvel::NalUnits {

std::vector<ByteView> splitAnnexB(ByteView stream) {
  std::vector<ByteView> units;
  const std::size_t n = stream.size();
  std::size_t begin = n;  // start of the current unit, n while none has started
  std::size_t i = 0;
  auto close = [&](std::size_t end) {
    // A four-byte start code and trailing_zero_8bits both leave zeros before the next code.
    while (end > begin && stream[end - 1] == 0) --end;
    if (end > begin) units.push_back(stream.subspan(begin, end - begin));
  };
  while (i + 2 < n) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      if (begin < n) close(i);
      i += 3;
      begin = i;
    } else {
      ++i;
    }
  }
  if (begin < n) close(n);
  return units;
}

void appendLengthPrefixed(Bytes& out, ByteView unit) {
  appendBigEndian(out, static_cast<std::uint32_t>(unit.size()));
  out.insert(out.end(), unit.begin(), unit.end());
}

Bytes avcDecoderConfiguration(ByteView sps, ByteView pps) {
  if (sps.size() < 4 || sps.size() > 0xFFFF || unitType(sps) != sequenceParameterSet ||
      pps.empty() || pps.size() > 0xFFFF || unitType(pps) != pictureParameterSet)
    return {};
  // Version 1; the SPS's profile, constraint flags and level; 4-byte lengths; one SPS.
  Bytes record{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  appendBigEndian(record, static_cast<std::uint16_t>(sps.size()));
  record.insert(record.end(), sps.begin(), sps.end());
  record.push_back(1);
  appendBigEndian(record, static_cast<std::uint16_t>(pps.size()));
  record.insert(record.end(), pps.begin(), pps.end());
  return record;
}

}  // namespace orvel::NalUnits
