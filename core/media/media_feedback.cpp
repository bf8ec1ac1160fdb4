#include "core/media/media_feedback.hpp"

#include <cmath>

namespace orvel {

namespace {

bool inRange(double value, double maximum) {
  return std::isfinite(value) && value >= 0 && value <= maximum;
}

}  // namespace

bool MediaFeedback::isValid() const {
  return (!mediaRTTMS || inRange(*mediaRTTMS, maximumMS)) && inRange(lossFraction, 1) &&
         inRange(decodeQueueMS, maximumMS) && inRange(assemblyMS, maximumMS);
}

Json MediaFeedback::toJson() const {
  Json j = Json::object();
  json::put(j, "mediaRTTMS", mediaRTTMS);
  json::put(j, "lossFraction", lossFraction);
  json::put(j, "decodeQueueMS", decodeQueueMS);
  json::put(j, "assemblyMS", assemblyMS);
  return j;
}

MediaFeedback MediaFeedback::fromJson(const Json& j) {
  MediaFeedback feedback(json::required<double>(j, "lossFraction"),
                         json::required<double>(j, "decodeQueueMS"),
                         json::required<double>(j, "assemblyMS"));
  feedback.mediaRTTMS = json::optional<double>(j, "mediaRTTMS");
  return feedback;
}

}  // namespace orvel
