#include "apps/viewer/viewer_options.hpp"

#include <CLI/CLI.hpp>

#include "apps/client/picture_size.hpp"
#include "core/protocol/session_hello.hpp"

namespace orvel {
namespace {

constexpr const char* description =
    "orvel-viewer: see and drive the desktop of an Orvel host from this computer.\n\n"
    "It connects to the host's address on TCP port 48100 with the pairing secret that the host\n"
    "shows (orvel-host pair prints it). The secret is pasted once into the pairing dialog, or\n"
    "given with --secret-file, and kept in this user's credential store for the next time.\n"
    "The host's desktop is shown scaled to the window with its shape kept. Pointer, wheel and\n"
    "keys go to the host while the window has focus (keys by their place on the keyboard, so\n"
    "the host's layout decides the characters); everything held is let go when it loses focus.\n"
    "Clipboard text goes both ways when the host allows it; files dropped on the window are\n"
    "sent to the host, and files the host sends are saved in the download folder.\n\n"
    "Keys kept by the viewer:\n"
    "  Ctrl+Alt+S  status overlay (fps, bit rate, capture-to-display age, loss, route)\n"
    "  Ctrl+Alt+R  reconnect\n"
    "  Ctrl+Alt+P  paste a new pairing secret\n"
    "  Ctrl+Alt+F  full screen on or off\n";

}  // namespace

ViewerCommandLine parseViewerOptions(const std::vector<std::string>& arguments) {
  ViewerOptions o;
  CLI::App app{description, "orvel-viewer"};
  app.add_option("--host", o.host, "Address of the host")->capture_default_str();
  app.add_option("--port", o.port, "The host's control port")->capture_default_str();
  std::string secretFile;
  app.add_option("--secret-file", secretFile,
                 "File holding the pairing secret (Base64, as the host shows it); it is kept in "
                 "the credential store for the next time")
      ->check(CLI::ExistingFile);
  app.add_option("--name", o.name, "Name the host shows for this viewer");
  std::string size;
  app.add_option("--size", size,
                 "Picture size to ask the host for, WIDTHxHEIGHT: even numbers, 320x240 to "
                 "3840x2160 (default: the size of this screen)");
  app.add_option("--fps", o.fps, "Frame rate to ask for")
      ->capture_default_str()
      ->check(CLI::Range(1, 120));
  app.add_flag("--datagrams", o.datagrams,
               "Ask for video over DTLS datagrams (falls back to the control channel)");
  app.add_flag("--full-screen", o.fullScreen, "Start in full screen");
  app.add_flag("--status", o.status, "Show the status overlay from the start");
  app.add_flag("--stats", o.stats,
               "Print one line per second (shown and decoded fps, capture-to-display and "
               "capture-to-decoded age, dropped pictures) and a summary at the end");
  app.add_option("--seconds", o.seconds,
                 "Say goodbye and quit after this many seconds (default: when the window closes)")
      ->check(CLI::PositiveNumber);
  app.footer(
      "Examples:\n"
      "  orvel-viewer --host 100.64.0.7\n"
      "  orvel-viewer --host 127.0.0.1 --secret-file secret.txt --size 1920x1080 --status");

  app.set_version_flag("--version", "orvel-viewer " ORVEL_VERSION);

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ViewerCommandLineExit{0, app.help()};
  } catch (const CLI::CallForVersion& version) {
    return ViewerCommandLineExit{0, version.what()};
  } catch (const CLI::ParseError& error) {
    return ViewerCommandLineExit{
        2, std::string(error.what()) + "\nRun with --help for more information."};
  }
  const auto bad = [](const std::string& text) {
    return ViewerCommandLineExit{2, text + "\nRun with --help for more information."};
  };
  if (!size.empty()) {
    o.size = parsePictureSize(size);
    // The host's own check of a request.
    if (!o.size || !SessionHello("", o.size->first, o.size->second, o.fps, true).isValid())
      return bad("--size: " + size +
                 " is no picture size a host takes; give WIDTHxHEIGHT in even numbers from "
                 "320x240 to 3840x2160");
  }
  if (o.host.empty()) return bad("--host: give the host's address");
  if (o.port == 0) return bad("--port: 0 is no port to connect to");
  if (!secretFile.empty()) o.secretFile = secretFile;
  return o;
}

}  // namespace orvel
