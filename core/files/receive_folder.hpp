#pragma once
// Where received files go: the folder "ORVEL" inside the user's XDG download directory, that is
// $XDG_DOWNLOAD_DIR, else the XDG_DOWNLOAD_DIR entry of $XDG_CONFIG_HOME/user-dirs.dirs (by
// default ~/.config/user-dirs.dirs), else ~/Downloads. Stateless; safe from any thread as long
// as the lookup is.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// Reads one environment variable; nothing when unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment; HOME falls back to the account's home directory.
std::optional<std::string> processEnvironment(const char* name);

std::filesystem::path receiveFolder(const EnvironmentLookup& environment = processEnvironment);

}  // namespace orvel
