#pragma once
// The Platform bundle on an X server, with settings, folders and the log from platform/linux.
#include <optional>
#include <string>
#include <variant>

#include "platform/platform.hpp"

namespace orvel {

// displayName: an X display (":0"), or DISPLAY when absent. The error text when the server
// cannot be reached ("Cannot open X display ...").
std::variant<Platform, std::string> makeX11Platform(std::optional<std::string> displayName);

}  // namespace orvel
