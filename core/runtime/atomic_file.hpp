#pragma once
// Replaces a whole file so that readers see the old or the new contents, never a mix, also
// after a crash: a temporary file beside it, fsync, rename, fsync of the folder.
// Thread-safe for different files; callers serialise writes to one file.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// Creates missing parent folders. The error text, or nothing on success; the temporary file
// never outlives a failure.
std::optional<std::string> replaceFileAtomically(const std::filesystem::path& file,
                                                 std::string_view contents, mode_t mode = 0600);

}  // namespace orvel
