#pragma once
// The XDG base and user directories, read from the environment on each call. Thread-safe
// (reads only).
#include "platform/folders.hpp"

namespace orvel {

class XdgFolders final : public Folders {
 public:
  // $XDG_DATA_HOME, or ~/.local/share.
  std::filesystem::path applicationData() override;
  // XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), or ~/Downloads.
  std::filesystem::path downloads() override;
  // $XDG_CONFIG_HOME, or ~/.config.
  static std::filesystem::path configuration();
};

}  // namespace orvel
