#include "apps/viewer/received_files.hpp"

#include <string>
#include <system_error>

namespace orvel::ReceivedFiles {

namespace fs = std::filesystem;

fs::path freeName(const fs::path& folder, const fs::path& name) {
  fs::path candidate = folder / name;
  std::error_code error;
  for (int n = 1; fs::exists(fs::symlink_status(candidate, error)); ++n)
    candidate = folder /
                (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  return candidate;
}

fs::path keep(const fs::path& received, const fs::path& downloads) {
  fs::create_directories(downloads);
  // Claimed by a hard link, which fails rather than replace a file that appeared meanwhile.
  for (;;) {
    const fs::path target = freeName(downloads, received.filename());
    std::error_code error;
    fs::create_hard_link(received, target, error);
    if (!error) {
      fs::remove(received);
      std::error_code ignored;
      fs::remove(received.parent_path(), ignored);  // the transfer's folder, once empty
      return target;
    }
    if (error != std::errc::file_exists)
      throw fs::filesystem_error("cannot move the received file", received, target, error);
  }
}

}  // namespace orvel::ReceivedFiles
