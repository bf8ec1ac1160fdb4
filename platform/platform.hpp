#pragma once
// Everything the host sees of the desktop, one facility per interface. host/ is written
// against this bundle only; a backend (X11, fake) fills it in.
#include <memory>

#include "platform/displays.hpp"
#include "platform/folders.hpp"
#include "platform/input_events.hpp"
#include "platform/log.hpp"
#include "platform/permissions.hpp"
#include "platform/power.hpp"
#include "platform/screen_capture.hpp"
#include "platform/settings_store.hpp"
#include "platform/virtual_displays.hpp"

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
  // Later facilities (windows, pasteboard, cursor) join here.
};

}  // namespace orvel
