#include "core/protocol/media_offer.hpp"

namespace orvel {

Json MediaOffer::toJson() const {
  Json j = Json::object();
  json::put(j, "port", port);
  json::put(j, "key", key);
  return j;
}

MediaOffer MediaOffer::fromJson(const Json& j) {
  return MediaOffer{json::required<std::uint16_t>(j, "port"), json::required<Bytes>(j, "key")};
}

}  // namespace orvel
