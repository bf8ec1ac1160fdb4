#pragma once
// orvel-viewer's command line. Parsing and checking only; nothing is connected or shown here.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvel {

struct ViewerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 48100;
  std::optional<std::string> secretFile;    // imported into the credential store, then used
  std::string name;                         // empty: "Orvel Viewer on <this computer>"
  std::optional<std::pair<int, int>> size;  // asked-for picture; default: this screen
  int fps = 60;
  bool datagrams = false;
  bool fullScreen = false;
  bool status = false;  // overlay shown from the start
  bool stats = false;   // a line a second on standard output, a summary at the end
  int seconds = 0;      // quit after this long; 0: when the window closes
};

// Text to print and the exit status: 0 for --help, 2 with the reason for a bad command line.
struct ViewerCommandLineExit {
  int status = 0;
  std::string text;
};
using ViewerCommandLine = std::variant<ViewerOptions, ViewerCommandLineExit>;

// arguments without the program name.
ViewerCommandLine parseViewerOptions(const std::vector<std::string>& arguments);

}  // namespace orvel
