#include "platform/wlroots/wlroots_platform.hpp"

#include "platform/linux/absent_facilities.hpp"
#include "platform/linux/journal_log.hpp"
#include "platform/linux/json_settings_store.hpp"
#include "platform/linux/protocol_permissions.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/wlroots/sway_ipc.hpp"
#include "platform/wlroots/sway_outputs.hpp"
#include "platform/wlroots/sway_virtual_displays.hpp"
#include "platform/wlroots/sway_windows.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "platform/wlroots/wlroots_displays.hpp"
#include "platform/wlroots/wlroots_input_events.hpp"
#include "platform/wlroots/wlroots_pasteboard.hpp"
#include "platform/wlroots/wlroots_screen_capture.hpp"

namespace orvel {

std::variant<std::vector<std::string>, std::string> wlrootsShortcomings(
    const std::optional<std::string>& socket) {
  auto opened = WaylandConnection::open(socket);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  const auto& connection = *std::get<std::unique_ptr<WaylandConnection>>(opened);
  std::vector<std::string> missing;
  if (!connection.screencopy()) missing.push_back("wlr-screencopy");
  if (!connection.shm()) missing.push_back("wl_shm");
  if (!connection.virtualPointer()) missing.push_back("wlr-virtual-pointer");
  if (!connection.virtualKeyboard()) missing.push_back("virtual-keyboard");
  if (!connection.seat()) missing.push_back("a seat");
  return missing;
}

std::variant<std::shared_ptr<Pasteboard>, std::string> openDataControlPasteboard(
    const std::optional<std::string>& socket) {
  auto connection = WaylandConnection::open(socket);
  if (auto* error = std::get_if<std::string>(&connection)) return *error;
  auto opened =
      WlrootsPasteboard::open(std::get<std::unique_ptr<WaylandConnection>>(std::move(connection)));
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  return std::shared_ptr<Pasteboard>(
      std::get<std::unique_ptr<WlrootsPasteboard>>(std::move(opened)));
}

std::variant<Platform, std::string> makeWlrootsPlatform(const std::optional<std::string>& socket) {
  auto capture = WlrootsScreenCapture::open(socket);
  if (auto* error = std::get_if<std::string>(&capture)) return *error;
  // Window lists, mode changes and new outputs are sway's own: other wlroots compositors have
  // no IPC for them.
  auto sway = std::make_unique<SwayIpc>();
  const bool swayReachable =
      !sway->socketPath().empty() && !std::holds_alternative<std::string>(sway->getVersion());
  auto swayOutputs = std::make_shared<SwayOutputs>(std::make_shared<SwayIpc>());
  WlrootsDisplays::ModeSetter setMode;
  if (swayReachable)
    setMode = [swayOutputs](const std::string& output, int width, int height, int refreshMilliHertz,
                            bool custom) {
      return swayOutputs->setMode(output, width, height, refreshMilliHertz, custom);
    };
  auto displays = WlrootsDisplays::open(socket, std::move(setMode));
  if (auto* error = std::get_if<std::string>(&displays)) return *error;
  const std::shared_ptr<WlrootsDisplays> wlrootsDisplays =
      std::get<std::unique_ptr<WlrootsDisplays>>(std::move(displays));
  auto inputConnection = WaylandConnection::open(socket);
  if (auto* error = std::get_if<std::string>(&inputConnection)) return *error;
  auto input = WlrootsInputEvents::openForLayout(
      std::get<std::unique_ptr<WaylandConnection>>(std::move(inputConnection)));
  if (auto* error = std::get_if<std::string>(&input)) return *error;

  Platform platform;
  platform.log = std::make_shared<JournalLog>();
  platform.capture = std::shared_ptr<ScreenCapture>(
      std::get<std::unique_ptr<WlrootsScreenCapture>>(std::move(capture)));
  platform.displays = wlrootsDisplays;
  platform.inputEvents =
      std::shared_ptr<InputEvents>(std::get<std::unique_ptr<WlrootsInputEvents>>(std::move(input)));
  platform.permissions = std::make_shared<ProtocolPermissions>(platform.capture, true);
  platform.settings =
      std::make_shared<JsonSettingsStore>(JsonSettingsStore::defaultPath(), platform.log);
  platform.folders = std::make_shared<XdgFolders>();
  platform.power = std::make_shared<AbsentPower>();
  platform.cursor = std::make_shared<AbsentCursor>();
  platform.absent = {
      "Cursor images: the compositor draws the pointer into the picture",
      "Arranging and mirroring displays: not offered on wlroots desktops (the client's picture "
      "gets borders instead)",
      "Screen blanking: not held off during a session",
  };
  if (swayReachable) {
    platform.virtualDisplays = std::make_shared<SwayVirtualDisplays>(
        std::make_shared<SwayIpc>(), wlrootsDisplays, platform.settings);
  } else {
    platform.virtualDisplays = std::make_shared<AbsentVirtualDisplays>();
    platform.absent.push_back(
        "Display changes and the virtual display: only sway changes modes and makes outputs for "
        "other programs (its IPC, SWAYSOCK, is not reachable here)");
  }
  auto pasteboard = openDataControlPasteboard(socket);
  if (auto* made = std::get_if<std::shared_ptr<Pasteboard>>(&pasteboard)) {
    platform.pasteboard = std::move(*made);
  } else {
    platform.pasteboard = std::make_shared<AbsentPasteboard>();
    platform.absent.push_back("Clipboard: " + std::get<std::string>(pasteboard) +
                              " (wlr-data-control)");
  }
  if (swayReachable) {
    platform.windows = std::make_shared<SwayWindows>(std::move(sway), std::make_unique<SwayIpc>());
  } else {
    platform.windows = std::make_shared<AbsentWindows>();
    platform.absent.push_back(
        "Window list: only sway lists its windows to other programs (its IPC, SWAYSOCK, is not "
        "reachable here)");
  }
  return platform;
}

}  // namespace orvel
