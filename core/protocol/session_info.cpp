#include "core/protocol/session_info.hpp"

namespace orvel {

Json SessionInfo::toJson() const {
  Json j = Json::object();
  json::put(j, "width", width);
  json::put(j, "height", height);
  json::put(j, "fps", fps);
  json::put(j, "displayResult", displayResult);
  json::put(j, "localPointer", localPointer);
  json::put(j, "mediaOffer", mediaOffer);
  json::put(j, "fileTransfer", fileTransfer);
  return j;
}

SessionInfo SessionInfo::fromJson(const Json& j) {
  SessionInfo info(json::required<std::int64_t>(j, "width"),
                   json::required<std::int64_t>(j, "height"),
                   json::optional<std::int64_t>(j, "fps"));
  info.displayResult = json::optional<std::string>(j, "displayResult");
  info.localPointer = json::optional<bool>(j, "localPointer");
  info.mediaOffer = json::optional<MediaOffer>(j, "mediaOffer");
  info.fileTransfer = json::optional<bool>(j, "fileTransfer");
  return info;
}

}  // namespace orvel
