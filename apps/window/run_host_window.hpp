#pragma once
// orvel-host without --headless: the window and tray item on Qt's event loop, until "Quit",
// SIGINT or SIGTERM, or the end of the desktop session. Returns the exit status. Free of Qt
// types, so the entry point stays free of Qt's macros.
#include "apps/host/host_options.hpp"
#include "platform/platform.hpp"

namespace orvel {

int runHostWindow(const HostOptions& options, const Platform& platform, int& argc, char** argv);

}  // namespace orvel
