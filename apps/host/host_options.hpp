#pragma once
// orvel-host's command line: every switch of the window as a flag, the launch options, the
// secret import, and the `pair` and `autostart` commands. Parsing only; nothing is applied here.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/settings/host_settings.hpp"

namespace orvel {

struct HostOptions {
  bool headless = false;
  bool start = false;             // the window starts listening at once (--headless always does)
  bool pair = false;              // print the stored secret (made when missing) and exit
  std::optional<bool> autostart;  // switch the window's start at login on or off, and exit
  std::optional<std::string> bind;
  bool allowLocalNetwork = false;
  bool unattended = false;  // stored, like the window's switch
  bool allowInput = false;
  bool clipboard = false;
  bool fileTransfer = false;
  std::optional<std::uint32_t> display;
  bool virtualDesktop = false;  // stored
  bool noMatchMonitor = false;
  bool noLowLatency = false;
  std::optional<std::string> secretFile;
  std::optional<std::string> xDisplay;  // --x-display, else DISPLAY
  std::optional<std::string> backend;   // --backend: x11, wlroots or portal
  LaunchOptions launch;
};

// What the command line asks for: options to run with, or text to print and an exit status
// (0 for --help, non-zero with the reason for a bad command line).
struct HostCommandLineExit {
  int status = 0;
  std::string text;
};
using HostCommandLine = std::variant<HostOptions, HostCommandLineExit>;

HostCommandLine parseHostOptions(const std::vector<std::string>& arguments);

}  // namespace orvel
