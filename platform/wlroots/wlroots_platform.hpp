#pragma once
// The platform bundle on a wlroots compositor (sway, Hyprland, river): capture through
// wlr-screencopy, input through the virtual pointer and keyboard, outputs through xdg-output;
// what the compositor does not offer is an absent facility, listed in the bundle.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/platform.hpp"

namespace orvel {

// What the compositor at socket (WAYLAND_DISPLAY when absent) lacks of the protocols this
// backend cannot do without; nothing when it has them all. An error text when it cannot be
// reached.
std::variant<std::vector<std::string>, std::string> wlrootsShortcomings(
    const std::optional<std::string>& socket);

// The clipboard through wlr-data-control on the compositor at socket, which KWin offers too; an
// error text when it is not offered or cannot be reached.
std::variant<std::shared_ptr<Pasteboard>, std::string> openDataControlPasteboard(
    const std::optional<std::string>& socket);

std::variant<Platform, std::string> makeWlrootsPlatform(const std::optional<std::string>& socket);

}  // namespace orvel
