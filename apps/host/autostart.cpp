#include "apps/host/autostart.hpp"

#include "core/runtime/atomic_file.hpp"
#include "platform/linux/xdg_folders.hpp"

namespace orvel {

namespace {

// The menu entry's launcher, listening at once: the user asked for the host at every login.
constexpr const char* entryText =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=ORVEL Host\n"
    "Comment=Share this desktop with your paired device\n"
    "Exec=orvel-host --start\n"
    "Icon=orvel-host\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

}  // namespace

std::filesystem::path autostartEntry() {
  return XdgFolders::configuration() / "autostart" / "orvel-host.desktop";
}

std::optional<std::string> setAutostart(bool on) {
  const auto entry = autostartEntry();
  if (on) return replaceFileAtomically(entry, entryText, 0644);
  std::error_code error;
  std::filesystem::remove(entry, error);
  if (error) return "Cannot remove " + entry.string() + ": " + error.message();
  return std::nullopt;
}

}  // namespace orvel
