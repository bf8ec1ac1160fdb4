#include "core/files/receive_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace orvel {

namespace {

constexpr const char* kFolderName = "ORVEL";

// A user-dirs.dirs value: "$HOME/..." or an absolute path, in double quotes.
std::optional<std::filesystem::path> parseEntry(std::string_view value,
                                                const std::filesystem::path& home) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  constexpr std::string_view kHome = "$HOME";
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    value.remove_prefix(kHome.size());
    while (value.starts_with('/')) value.remove_prefix(1);
    return home / std::string(value);
  }
  if (value.starts_with('/')) return std::filesystem::path(std::string(value));
  return std::nullopt;
}

std::optional<std::filesystem::path> userDirsEntry(const std::filesystem::path& file,
                                                   const std::filesystem::path& home) {
  std::ifstream in(file);
  std::optional<std::filesystem::path> found;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  for (std::string line; std::getline(in, line);) {
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
      text.remove_suffix(1);
    if (!text.starts_with(kKey)) continue;
    if (auto path = parseEntry(text.substr(kKey.size()), home))
      found = std::move(path);  // last wins
  }
  return found;
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
  if (const char* value = std::getenv(name); value && *value) return std::string(value);
  if (std::string_view(name) != "HOME") return std::nullopt;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16'384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
      !result->pw_dir || !*result->pw_dir)
    return std::nullopt;
  return std::string(result->pw_dir);
}

std::filesystem::path receiveFolder(const EnvironmentLookup& environment) {
  const std::filesystem::path home = environment("HOME").value_or("/");
  if (const auto direct = environment("XDG_DOWNLOAD_DIR");
      direct && std::filesystem::path(*direct).is_absolute())
    return std::filesystem::path(*direct) / kFolderName;
  std::filesystem::path config = home / ".config";
  if (const auto configHome = environment("XDG_CONFIG_HOME");
      configHome && std::filesystem::path(*configHome).is_absolute())
    config = *configHome;
  if (const auto entry = userDirsEntry(config / "user-dirs.dirs", home))
    return *entry / kFolderName;
  return home / "Downloads" / kFolderName;
}

}  // namespace orvel
