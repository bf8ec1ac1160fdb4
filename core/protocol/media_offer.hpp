#pragma once
// The host's offer of datagram video: the UDP port and the association's 32-byte key.
#include <cstdint>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct MediaOffer {
  std::uint16_t port = 0;
  Bytes key;

  Json toJson() const;
  static MediaOffer fromJson(const Json& j);
  friend bool operator==(const MediaOffer&, const MediaOffer&) = default;
};

}  // namespace orvel
