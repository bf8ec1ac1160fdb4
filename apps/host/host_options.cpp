#include "apps/host/host_options.hpp"

#include <CLI/CLI.hpp>

namespace orvel {

HostCommandLine parseHostOptions(const std::vector<std::string>& arguments) {
  HostOptions o;
  CLI::App app{
      "orvel-host: share this desktop with one paired client over TLS 1.2 with a pre-shared "
      "pairing secret (port 48100).\n"
      "An X session is shared through X11; a Wayland session through the compositor's own "
      "protocols on sway and other wlroots desktops, and through the desktop portals on GNOME "
      "and KDE Plasma, where the desktop asks its user to allow sharing (--backend overrides "
      "the choice, which the status shows).\n"
      "By default it opens the ORVEL Host window and an ORVEL tray item; closing the window "
      "leaves the host running in the tray, Quit stops it.\n"
      "In a terminal (--headless) it starts listening at once, prints every status change as "
      "one line and reads commands on standard input: approve (a), reject (r), disconnect, "
      "start, stop, revoke, status, quit.",
      "orvel-host"};
  app.add_flag("--headless", o.headless, "Run in the terminal, without a window");
  app.add_flag("--start", o.start,
               "Start listening at once in the window too (as if Start host were pressed)");
  std::string bind;
  app.add_option("--bind", bind,
                 "IPv4 address to listen on: 127.0.0.1 (default), an address in 100.64.0.0/10, "
                 "or a private LAN address with --allow-local-network");
  app.add_flag("--allow-local-network", o.allowLocalNetwork,
               "Allow listening on a private LAN address (10/8, 172.16/12, 192.168/16)");
  app.add_flag("--unattended", o.unattended,
               "Let a client with the saved pairing connect without approval (remembered)");
  app.add_flag("--allow-input", o.allowInput, "Act on the client's keyboard and pointer");
  app.add_flag("--clipboard", o.clipboard, "Share clipboard text both ways");
  app.add_flag("--file-transfer", o.fileTransfer, "Allow single-file transfer both ways");
  std::uint32_t display = 0;
  auto* displayOption =
      app.add_option("--display", display,
                     "Capture the display with this id (see the status line's display list) "
                     "when the client does not ask to mirror the main display");
  app.add_flag("--virtual-desktop", o.virtualDesktop,
               "Allow a virtual display of the client's size (remembered)");
  app.add_flag("--no-match-monitor", o.noMatchMonitor,
               "Leave the display mode alone instead of matching the client's screen");
  app.add_flag("--no-low-latency", o.noLowLatency,
               "Use the stable encoder rate control instead of the low-latency one");
  app.add_flag("--interactive-network", o.launch.interactiveNetwork,
               "Mark the control connection as interactive video (DSCP AF41)");
  app.add_flag("--unpaced-datagrams", o.launch.unpacedDatagrams,
               "Send datagram video without packet pacing");
  std::string secretFile;
  app.add_option("--secret-file", secretFile,
                 "Import the Base64 pairing secret in this file before starting");
  std::string xDisplay;
  app.add_option("--x-display", xDisplay, "X display to share (default: $DISPLAY)");
  std::string backend;
  app.add_option("--backend", backend,
                 "How to reach the desktop: x11, wlroots (sway, Hyprland, river) or portal "
                 "(GNOME, KDE); chosen from the session when absent")
      ->check(CLI::IsMember({"x11", "wlroots", "portal"}));
  app.add_subcommand("pair", "Print the pairing secret (made when there is none) and exit");
  auto* autostart = app.add_subcommand(
      "autostart", "Open the ORVEL Host window at every login (on) or not (off, the default)");
  std::string autostartValue;
  autostart->add_option("state", autostartValue, "on or off")
      ->required()
      ->check(CLI::IsMember({"on", "off"}));
  app.set_version_flag("--version", "orvel-host " ORVEL_VERSION);

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return HostCommandLineExit{0, app.help()};
  } catch (const CLI::CallForVersion& version) {
    return HostCommandLineExit{0, version.what()};
  } catch (const CLI::ParseError& error) {
    return HostCommandLineExit{
        2, std::string(error.what()) + "\nRun with --help for more information."};
  }
  if (!bind.empty()) o.bind = bind;
  if (displayOption->count() > 0) o.display = display;
  if (!secretFile.empty()) o.secretFile = secretFile;
  if (!xDisplay.empty()) o.xDisplay = xDisplay;
  if (!backend.empty()) o.backend = backend;
  o.pair = app.got_subcommand("pair");
  if (autostart->parsed()) o.autostart = autostartValue == "on";
  return o;
}

}  // namespace orvel
