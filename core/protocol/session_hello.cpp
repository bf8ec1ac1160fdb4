#include "core/protocol/session_hello.hpp"

#include "core/runtime/graphemes.hpp"

namespace orvel {

SessionHello::SessionHello(std::string n, std::int64_t w, std::int64_t h, std::int64_t f,
                           bool mirror)
    : name(prefixGraphemes(n, 100)), width(w), height(h), fps(f), mirrorMain(mirror) {}

bool SessionHello::isValid() const {
  return version == 1 && width >= 320 && width <= 3840 && height >= 240 && height <= 2160 &&
         width % 2 == 0 && height % 2 == 0 && fps >= 1 && fps <= 120;
}

Json SessionHello::toJson() const {
  Json j = Json::object();
  json::put(j, "version", version);
  json::put(j, "name", name);
  json::put(j, "width", width);
  json::put(j, "height", height);
  json::put(j, "fps", fps);
  json::put(j, "localPointer", localPointer);
  json::put(j, "fillMonitor", fillMonitor);
  json::put(j, "mediaDatagrams", mediaDatagrams);
  json::put(j, "mirrorMain", mirrorMain);
  json::put(j, "fileTransfer", fileTransfer);
  return j;
}

SessionHello SessionHello::fromJson(const Json& j) {
  SessionHello h;
  h.version = json::required<std::int64_t>(j, "version");
  h.name = json::required<std::string>(j, "name");
  h.width = json::required<std::int64_t>(j, "width");
  h.height = json::required<std::int64_t>(j, "height");
  h.fps = json::required<std::int64_t>(j, "fps");
  h.localPointer = json::optional<bool>(j, "localPointer");
  h.fillMonitor = json::optional<bool>(j, "fillMonitor");
  h.mediaDatagrams = json::optional<bool>(j, "mediaDatagrams");
  h.mirrorMain = json::optional<bool>(j, "mirrorMain");
  h.fileTransfer = json::optional<bool>(j, "fileTransfer");
  return h;
}

}  // namespace orvel
