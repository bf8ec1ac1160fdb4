#pragma once
// The window's start at login: an XDG autostart entry in the user's configuration folder,
// present while switched on. Off unless the user asks (`orvel-host autostart on`).
#include <filesystem>
#include <optional>
#include <string>

namespace orvel {

// $XDG_CONFIG_HOME/autostart/orvel-host.desktop (or under ~/.config).
std::filesystem::path autostartEntry();

// Writes or removes the entry; the reason when that fails.
std::optional<std::string> setAutostart(bool on);

}  // namespace orvel
