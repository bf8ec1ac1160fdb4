#include "platform/portal/portal_platform.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/linux/absent_facilities.hpp"
#include "platform/linux/journal_log.hpp"
#include "platform/linux/json_settings_store.hpp"
#include "platform/linux/protocol_permissions.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/portal/kwin_windows.hpp"
#include "platform/portal/portal_cursor.hpp"
#include "platform/portal/portal_displays.hpp"
#include "platform/portal/portal_input_events.hpp"
#include "platform/portal/portal_remote_input.hpp"
#include "platform/portal/portal_screen_capture.hpp"
#include "platform/wlroots/wlroots_platform.hpp"

namespace orvel {

namespace {

// Where the restore token is kept: one record holding it.
constexpr const char* restoreKey = "portalRestore";

std::optional<std::string> storedToken(SettingsStore& settings) {
  const auto records = settings.records(restoreKey);
  if (!records || records->empty() || !(*records)[0].is_object()) return std::nullopt;
  const auto& token = (*records)[0].value("token", Json());
  if (!token.is_string()) return std::nullopt;
  return token.get<std::string>();
}

bool isGnome() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && std::string_view(desktop).find("GNOME") != std::string_view::npos;
}

}  // namespace

std::variant<Platform, std::string> makePortalPlatform(const std::string& busAddress) {
  Platform platform;
  platform.log = std::make_shared<JournalLog>();
  platform.settings =
      std::make_shared<JsonSettingsStore>(JsonSettingsStore::defaultPath(), platform.log);
  auto input = std::make_shared<PortalRemoteInput>();
  PortalCaptureOptions options;
  options.busAddress = busAddress;
  options.restoreToken = storedToken(*platform.settings);
  options.onRestoreToken = [settings = platform.settings](const std::string& token) {
    settings->setRecords(restoreKey, Json::array({Json{{"token", token}}}));
  };
  options.input = input;
  auto cursor = std::make_shared<PortalCursor>();
  options.cursor = cursor;
  auto opened = PortalScreenCapture::open(std::move(options));
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  const std::shared_ptr<PortalScreenCapture> capture =
      std::get<std::unique_ptr<PortalScreenCapture>>(std::move(opened));

  platform.capture = capture;
  platform.displays = std::make_shared<PortalDisplays>(PortalScreenCapture::sharedMonitor,
                                                       [capture] { return capture->sharedSize(); });
  platform.inputEvents = std::make_shared<PortalInputEvents>(input);
  platform.permissions = std::make_shared<ProtocolPermissions>(platform.capture, true);
  platform.folders = std::make_shared<XdgFolders>();
  platform.power = std::make_shared<AbsentPower>();
  if (capture->reportsCursor())
    platform.cursor = cursor;
  else
    platform.cursor = std::make_shared<AbsentCursor>();
  platform.virtualDisplays = std::make_shared<AbsentVirtualDisplays>();
  platform.absent = {
      "Unattended access: the desktop asks whoever sits at it to share the screen and allow "
      "remote interaction when a session's capture starts",
      "Displays: only the one monitor chosen in the desktop's dialog; its mode cannot be "
      "changed, and no separate display can be made",
      "Screen blanking: not held off during a session",
  };
  if (!capture->reportsCursor())
    platform.absent.push_back(
        "Cursor images: the desktop draws the pointer into the picture and reports it to no one");
  // KWin lists and arranges its windows for scripts; GNOME lists them to no other program.
  auto scripts = KWinScripts::open(busAddress);
  if (auto* made = std::get_if<std::unique_ptr<KWinScripts>>(&scripts)) {
    platform.windows = std::make_shared<KWinWindows>(std::move(*made));
  } else {
    platform.windows = std::make_shared<AbsentWindows>();
    platform.absent.push_back(isGnome() ? "Window list: GNOME lists its windows to no other program"
                                        : "Window list: the desktop lists its windows to no other "
                                          "program (" +
                                              std::get<std::string>(scripts) + ")");
  }
  // KWin offers the clipboard to every program through wlr-data-control; GNOME does not.
  auto pasteboard = openDataControlPasteboard(std::nullopt);
  if (auto* made = std::get_if<std::shared_ptr<Pasteboard>>(&pasteboard)) {
    platform.pasteboard = std::move(*made);
  } else {
    platform.pasteboard = std::make_shared<AbsentPasteboard>();
    platform.absent.push_back(
        "Clipboard: the desktop portal offers no clipboard, and this desktop no wlr-data-control "
        "(" +
        std::get<std::string>(pasteboard) + ")");
  }
  return platform;
}

}  // namespace orvel
