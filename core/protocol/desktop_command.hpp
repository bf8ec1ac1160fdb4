#pragma once
// A desktop command from the client (window list, raise a window, show the Dock).
#include <optional>
#include <string_view>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct DesktopCommand {
  enum class Action { listWindows, bringWindow, showDock };

  Action action = Action::listWindows;
  std::optional<Uuid> window;

  DesktopCommand() = default;
  explicit DesktopCommand(Action a, std::optional<Uuid> w = std::nullopt) : action(a), window(w) {}

  Json toJson() const;
  static DesktopCommand fromJson(const Json& j);
  friend bool operator==(const DesktopCommand&, const DesktopCommand&) = default;
};

std::string_view actionText(DesktopCommand::Action action);

}  // namespace orvel
