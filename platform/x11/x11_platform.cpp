#include "platform/x11/x11_platform.hpp"

#include "platform/linux/journal_log.hpp"
#include "platform/linux/json_settings_store.hpp"
#include "platform/linux/protocol_permissions.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_cursor.hpp"
#include "platform/x11/x11_displays.hpp"
#include "platform/x11/x11_input_events.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "platform/x11/x11_power.hpp"
#include "platform/x11/x11_screen_capture.hpp"
#include "platform/x11/x11_virtual_displays.hpp"
#include "platform/x11/x11_windows.hpp"

namespace orvel {

std::variant<Platform, std::string> makeX11Platform(std::optional<std::string> displayName) {
  // One connection per facility, so that none waits behind another's round trips.
  std::unique_ptr<X11Connection> connections[10];
  for (auto& connection : connections) {
    auto opened = X11Connection::open(displayName);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    connection = std::move(std::get<std::unique_ptr<X11Connection>>(opened));
  }
  if (!connections[0]->extensions().randr) {
    return "The X server at " + connections[0]->name() + " lacks the RandR extension";
  }
  const bool xtest = connections[0]->extensions().xtest;
  const std::string name = connections[0]->name();
  Platform platform;
  platform.log = std::make_shared<JournalLog>();
  platform.displays = std::make_shared<X11Displays>(std::move(connections[0]));
  platform.capture =
      std::make_shared<X11ScreenCapture>(std::move(connections[1]), name, platform.log);
  platform.permissions = std::make_shared<ProtocolPermissions>(platform.capture, xtest);
  platform.settings =
      std::make_shared<JsonSettingsStore>(JsonSettingsStore::defaultPath(), platform.log);
  platform.folders = std::make_shared<XdgFolders>();
  platform.power = std::make_shared<X11Power>(std::move(connections[2]));
  platform.inputEvents = std::make_shared<X11InputEvents>(std::move(connections[3]));
  platform.virtualDisplays = std::make_shared<X11VirtualDisplays>(std::move(connections[4]));
  // Windows move on a thread and connection of their own, which waits for the window manager.
  platform.windows =
      std::make_shared<X11Windows>(std::move(connections[5]), std::move(connections[9]));
  platform.cursor = std::make_shared<X11Cursor>(std::move(connections[6]));
  // The clipboard's owner serves other clients from a thread of its own, and its reads wait for
  // other clients on another.
  platform.pasteboard =
      std::make_shared<X11Pasteboard>(std::move(connections[7]), std::move(connections[8]));
  return platform;
}

}  // namespace orvel
