#include "core/protocol/remote_input.hpp"

#include <cmath>

#include "core/protocol/string_enum.hpp"

namespace orvel {

namespace {

constexpr StringEnum<RemoteInput::Action, 7> kActions{
    {"move", "down", "up", "scroll", "keyDown", "keyUp", "releaseAll"}};

bool isCoordinate(double v) {
  return std::isfinite(v) && std::fabs(v) <= 100'000;
}

}  // namespace

std::string_view actionText(RemoteInput::Action action) {
  return kActions.text(action);
}

bool RemoteInput::isValid() const {
  return isCoordinate(x) && isCoordinate(y) && button >= 0 && button <= 2 && key <= 127 &&
         (!probeToken || *probeToken < 16);
}

Json RemoteInput::toJson() const {
  Json j = Json::object();
  json::put(j, "action", std::string(kActions.text(action)));
  json::put(j, "x", x);
  json::put(j, "y", y);
  json::put(j, "button", button);
  json::put(j, "key", key);
  json::put(j, "modifiers", modifiers);
  json::put(j, "probeToken", probeToken);
  return j;
}

RemoteInput RemoteInput::fromJson(const Json& j) {
  RemoteInput input(kActions.read(j, "action"), json::required<double>(j, "x"),
                    json::required<double>(j, "y"), json::required<std::int64_t>(j, "button"),
                    json::required<std::uint16_t>(j, "key"),
                    json::required<std::uint64_t>(j, "modifiers"));
  input.probeToken = json::optional<std::uint8_t>(j, "probeToken");
  return input;
}

}  // namespace orvel
