#include "core/protocol/wire_message.hpp"

#include "core/protocol/big_endian.hpp"

namespace orvel {

std::array<std::uint8_t, WireMessage::headerSize> WireMessage::header() const {
  if (payload.size() > maximumPayload) throw OrvelError::oversizedMessage();
  std::array<std::uint8_t, headerSize> h{magic0, magic1, version, rawValue(kind), 0, 0, 0, 0};
  writeBigEndian(h.data() + 4, static_cast<std::uint32_t>(payload.size()));
  return h;
}

Bytes WireMessage::encoded() const {
  const auto h = header();
  Bytes out;
  out.reserve(h.size() + payload.size());
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace orvel
