#include "platform/linux/xdg_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace orvel {

namespace {

std::filesystem::path home() {
  const char* value = std::getenv("HOME");
  return value && *value ? std::filesystem::path(value) : std::filesystem::path("/");
}

// An XDG variable holding an absolute path; relative values are ignored by the XDG rules.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The value of XDG_DOWNLOAD_DIR="$HOME/..." in user-dirs.dirs (shell syntax, quoted).
std::optional<std::filesystem::path> userDirsDownload(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    const auto end = value.find('"', 1);
    if (end == std::string::npos) return std::nullopt;
    value = value.substr(1, end - 1);
    if (value.starts_with("$HOME")) {
      value = home().string() + value.substr(5);
    } else if (!value.starts_with("/")) {
      return std::nullopt;
    }
    // "$HOME/" alone means the download folder is disabled: use the default.
    if (std::filesystem::path(value).lexically_normal() == home().lexically_normal() / "") {
      return std::nullopt;
    }
    return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path XdgFolders::applicationData() {
  return absoluteVariable("XDG_DATA_HOME").value_or(home() / ".local" / "share");
}

std::filesystem::path XdgFolders::downloads() {
  return userDirsDownload(configuration() / "user-dirs.dirs").value_or(home() / "Downloads");
}

std::filesystem::path XdgFolders::configuration() {
  return absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config");
}

}  // namespace orvel
