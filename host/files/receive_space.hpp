#pragma once
// Whether an incoming file fits where received files go, and tidying up after transfers that
// left nothing behind. Plain functions on the file system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// Free bytes for the folder (or its nearest existing parent); nothing when unknown.
using FreeSpace = std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)>;
std::optional<std::uintmax_t> availableSpace(const std::filesystem::path& folder);

// Room kept free besides the file itself, so a transfer never fills the disk.
inline constexpr std::uintmax_t receiveMargin = 256ULL * 1024 * 1024;

// The refusal text when size bytes do not fit with the margin; nothing when they fit or the
// free space is unknown.
std::optional<std::string> spaceRefusal(const std::string& name, std::int64_t size,
                                        std::optional<std::uintmax_t> available);

// Removes the folders directly inside folder that are empty (a failed or cancelled transfer
// leaves its own folder behind). Errors are ignored.
void removeEmptyTransferFolders(const std::filesystem::path& folder);

}  // namespace orvel
