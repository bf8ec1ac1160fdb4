// orvel-host with its window and tray item (no --headless) on a private Xvfb with a tray:
// the window appears, a client streams, and SIGTERM stops the host cleanly.
#include <gtest/gtest.h>

#include <signal.h>
#include <cstdlib>

#include <fstream>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel::testing {
namespace {

std::string asanOptions() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return options ? options : "";
}

TEST(WindowEndToEnd, WindowOpensAClientStreamsAndSigtermStopsTheHost) {
  Xvfb xvfb("1920x1080x24");
  TemporaryFolder folder("orvel-window-e2e");
  const auto secret = (folder.path() / "secret").string();
  std::ofstream(secret) << "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
  const std::map<std::string, std::string> environment{
      {"DISPLAY", xvfb.name()},
      {"XDG_DATA_HOME", (folder.path() / "data").string()},
      {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
      {"HOME", folder.path().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      // Qt's X keymap code strndups counted strings, which ASan's strict check misreads.
      {"ASAN_OPTIONS", asanOptions() + ":strict_string_checks=0"}};
  ChildProcess trayer("trayer",
                      {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96",
                       "--height", "32"},
                      environment);

  ChildProcess host(ORVEL_HOST_BINARY, {"--start", "--unattended", "--secret-file", secret},
                    environment);
  ASSERT_TRUE(host.waitForLine("Listening on 127.0.0.1:48100")) << host.output();
  ChildProcess search("xdotool", {"search", "--sync", "--name", "^ORVEL Host$"}, environment);
  const auto found = search.readAll();
  ASSERT_TRUE(found && !found->empty()) << "no window named ORVEL Host";

  ChildProcess client(ORVEL_CLIENT_BINARY, {"--secret-file", secret, "--seconds", "2", "--stats"},
                      environment);
  EXPECT_TRUE(host.waitForLine("Streaming")) << host.output();
  EXPECT_EQ(client.waitForExit(), 0) << client.output();
  EXPECT_TRUE(host.waitForLine("Listening — session ended")) << host.output();

  host.signal(SIGTERM);
  EXPECT_EQ(host.waitForExit(), 0) << host.output();
  EXPECT_NE(host.output().find("\nStopped"), std::string::npos) << host.output();
}

}  // namespace
}  // namespace orvel::testing
