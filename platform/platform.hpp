#pragma once
// Everything the host sees of the desktop, one facility per interface. host/ is written
// against this bundle only; a backend (X11, wlroots, fake) fills it in.
#include <memory>
#include <string>
#include <vector>

#include "platform/cursor.hpp"
#include "platform/displays.hpp"
#include "platform/folders.hpp"
#include "platform/input_events.hpp"
#include "platform/log.hpp"
#include "platform/pasteboard.hpp"
#include "platform/permissions.hpp"
#include "platform/power.hpp"
#include "platform/screen_capture.hpp"
#include "platform/settings_store.hpp"
#include "platform/virtual_displays.hpp"
#include "platform/windows.hpp"

namespace orvel {

struct Platform {
  std::shared_ptr<Displays> displays;
  std::shared_ptr<ScreenCapture> capture;
  std::shared_ptr<Permissions> permissions;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<Folders> folders;
  std::shared_ptr<Power> power;
  std::shared_ptr<Log> log;
  std::shared_ptr<InputEvents> inputEvents;
  std::shared_ptr<VirtualDisplays> virtualDisplays;
  std::shared_ptr<Windows> windows;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<Cursor> cursor;

  // Which backend serves this desktop and why it was chosen; logged and shown in the status.
  std::string description;
  // What this desktop does not offer, one readable line each; empty when it offers everything.
  std::vector<std::string> absent;
};

}  // namespace orvel
