#include "core/protocol/video_packet.hpp"

#include "core/protocol/big_endian.hpp"

namespace orvel {

Bytes VideoPacket::encoded() const {
  if (sps.size() > maximumParameterSet || pps.size() > maximumParameterSet || avcc.empty() ||
      avcc.size() > maximumAvcc)
    throw OrvelError::oversizedMessage();
  Bytes out;
  out.reserve(headerSize + sps.size() + pps.size() + avcc.size());
  appendBigEndian(out, sequence);
  appendBigEndian(out, captureTime);
  out.push_back(isKeyframe ? 1 : 0);
  appendBigEndian(out, static_cast<std::uint16_t>(sps.size()));
  appendBigEndian(out, static_cast<std::uint16_t>(pps.size()));
  out.insert(out.end(), sps.begin(), sps.end());
  out.insert(out.end(), pps.begin(), pps.end());
  out.insert(out.end(), avcc.begin(), avcc.end());
  return out;
}

VideoPacket VideoPacket::decode(ByteView data) {
  if (data.size() < headerSize + 1 || data[16] > 1) throw OrvelError::invalidMessage();
  const std::size_t spsLength = readBigEndian<std::uint16_t>(data, 17);
  const std::size_t ppsLength = readBigEndian<std::uint16_t>(data, 19);
  if (spsLength < 1 || spsLength > maximumParameterSet || ppsLength < 1 ||
      ppsLength > maximumParameterSet || data.size() <= headerSize + spsLength + ppsLength)
    throw OrvelError::invalidMessage();

  VideoPacket packet;
  packet.sequence = readBigEndian<std::uint64_t>(data, 0);
  packet.captureTime = readBigEndian<std::uint64_t>(data, 8);
  packet.isKeyframe = data[16] == 1;
  const auto spsAt = data.begin() + headerSize;
  const auto ppsAt = spsAt + static_cast<std::ptrdiff_t>(spsLength);
  const auto avccAt = ppsAt + static_cast<std::ptrdiff_t>(ppsLength);
  packet.sps.assign(spsAt, ppsAt);
  packet.pps.assign(ppsAt, avccAt);
  packet.avcc.assign(avccAt, data.end());
  return packet;
}

}  // namespace orvel
