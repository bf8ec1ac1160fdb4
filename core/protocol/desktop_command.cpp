#include "core/protocol/desktop_command.hpp"

#include "core/protocol/string_enum.hpp"

namespace orvel {

namespace {
constexpr StringEnum<DesktopCommand::Action, 3> kActions{
    {"listWindows", "bringWindow", "showDock"}};
}  // namespace

std::string_view actionText(DesktopCommand::Action action) {
  return kActions.text(action);
}

Json DesktopCommand::toJson() const {
  Json j = Json::object();
  json::put(j, "action", std::string(kActions.text(action)));
  json::put(j, "window", window);
  return j;
}

DesktopCommand DesktopCommand::fromJson(const Json& j) {
  return DesktopCommand(kActions.read(j, "action"), json::optional<Uuid>(j, "window"));
}

}  // namespace orvel
