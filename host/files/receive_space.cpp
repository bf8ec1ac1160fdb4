#include "host/files/receive_space.hpp"

namespace orvel {

std::optional<std::uintmax_t> availableSpace(const std::filesystem::path& folder) {
  std::error_code error;
  // The receive folder may not exist yet: ask its nearest existing parent.
  for (auto at = folder; !at.empty(); at = at.parent_path()) {
    const auto space = std::filesystem::space(at, error);
    if (!error) return space.available;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<std::string> spaceRefusal(const std::string& name, std::int64_t size,
                                        std::optional<std::uintmax_t> available) {
  if (!available || size < 0) return std::nullopt;
  const auto needed = static_cast<std::uintmax_t>(size) + receiveMargin;
  if (needed <= *available) return std::nullopt;
  constexpr std::uintmax_t megabyte = 1024 * 1024;
  return "Not enough free space for " + name + " in Downloads/ORVEL: it needs " +
         std::to_string((static_cast<std::uintmax_t>(size) + megabyte - 1) / megabyte) +
         " MB and " + std::to_string(receiveMargin / megabyte) + " MB must stay free; " +
         std::to_string(*available / megabyte) + " MB are free.";
}

void removeEmptyTransferFolders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    std::error_code ignored;
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored) &&
        std::filesystem::is_empty(entry.path(), ignored))
      std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace orvel
