// The real binaries on a private headless sway: orvel-host on its wlroots backend and
// orvel-client on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "tests/e2e/host_client_rig.hpp"
#include "tests/platform_x11/screen_picture.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sway_desktop.hpp"

namespace orvel::testing {
namespace {

constexpr int outputWidth = 1280;
constexpr int outputHeight = 720;

class SwayEndToEnd : public ::testing::Test, public HostClientRig {
 protected:
  SwayEndToEnd()
      : desktop_(outputWidth, outputHeight, "#336699",
                 "for_window [app_id=\"wev\"] floating enable, resize set 400 300, move position "
                 "0 0") {}

  // DISPLAY empty: a Wayland session decides even where XWayland's DISPLAY is set.
  std::map<std::string, std::string> desktopEnvironment() const override {
    auto variables = desktop_.environment();
    variables["DISPLAY"] = "";
    return variables;
  }

  // A window that prints the pointer and keyboard events it gets, at the output's top left, so
  // its surface coordinates are the output's. It draws a fine checkerboard, hard to encode: it
  // stays small.
  std::unique_ptr<ChildProcess> startWatcher() {
    auto watcher = std::make_unique<ChildProcess>(
        "stdbuf", std::vector<std::string>{"-oL", "wev", "-f", "wl_pointer", "-f", "wl_keyboard"},
        desktop_.environment());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto tree = desktop_.message({"-t", "get_tree"});
      if (tree && tree->find("\"app_id\": \"wev\"") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return watcher;
  }

  // What a program run on the desktop as its user prints, or nothing when it failed.
  std::optional<std::string> onDesktop(std::vector<std::string> command) const {
    auto full = SwayDesktop::asDesktopUser(std::move(command));
    const std::string program = full.front();
    full.erase(full.begin());
    ChildProcess tool(program, full, desktop_.environment());
    auto text = tool.readAll();
    if (tool.waitForExit() != 0) return std::nullopt;
    return text ? text : std::string();
  }

  std::optional<Rgb> grim() const {
    const auto path = (folder_.path() / "grim.png").string();
    ChildProcess tool("grim", {path}, desktop_.environment());
    if (tool.waitForExit(std::chrono::seconds(20)) != 0) return std::nullopt;
    return readPng(path);
  }

  SwayDesktop desktop_;
};

TEST_F(SwayEndToEnd, TheClientSeesTheOutputAndDrivesAWaylandWindow) {
  auto watcher = startWatcher();
  auto host = startHost({"--unattended", "--allow-input", "--clipboard"});
  EXPECT_NE(host->output().find("Desktop: wlroots protocols, a Wayland session (WAYLAND_DISPLAY="),
            std::string::npos)
      << host->output();

  const auto script = (folder_.path() / "script.txt").string();
  std::ofstream(script) << "move 0.125 0.25\nclick left\ntype hi\nwait 200\n";
  const auto png = (folder_.path() / "frame.png").string();
  auto client = startClient({"--size", "1280x720", "--local-pointer", "--stats", "--seconds", "4",
                             "--save-png", png, "--input-script", script, "--list-windows",
                             "--clipboard-text", "from the client"});

  // The client's text is on the desktop's clipboard; text copied there goes back.
  ASSERT_TRUE(waitUntil([] {},
                        [&] {
                          return onDesktop({"wl-paste", "-n"}) == "from the client";
                        }))
      << host->output();
  // wl-copy serves from a process of its own that outlives it: it must not hold the pipe.
  EXPECT_TRUE(onDesktop({"sh", "-c", "exec wl-copy 'from the host' >/dev/null 2>&1"}));
  EXPECT_EQ(client->waitForExit(), 0) << client->output() << host->output();
  EXPECT_NE(client->output().find("clipboard: 13 bytes: \"from the host\""), std::string::npos)
      << client->output();
  EXPECT_NE(client->output().find("Accepted: 1280x720 at 60 fps"), std::string::npos)
      << client->output();

  // The window list is sway's.
  EXPECT_NE(client->output().find("windows: 1\n  wev — "), std::string::npos) << client->output();

  // The picture is the output as grim sees it.
  const auto decoded = readPng(png);
  const auto screen = grim();
  ASSERT_TRUE(decoded && screen);
  ASSERT_EQ(std::pair(decoded->width, decoded->height), std::pair(outputWidth, outputHeight));
  const double quality = psnr(*decoded, *screen);
  RecordProperty("psnr", std::to_string(quality));
  EXPECT_GT(quality, 30.0);

  // The pointer went where the client put it (within a pixel), clicked, and the keys typed
  // letters.
  for (const char* event : {"motion: ", "button: 272 (left), state: 1",
                            "button: 272 (left), state: 0", "sym: h", "sym: i"})
    EXPECT_TRUE(watcher->waitForLine(event, std::chrono::seconds(5))) << event << "\n"
                                                                      << watcher->output();
  EXPECT_TRUE(std::regex_search(watcher->output(),
                                std::regex(R"(motion: .*x, y: 1(59|60|61)\.0+, 1(79|80|81)\.0+)")))
      << watcher->output();

  host->writeLine("quit");
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
}

TEST_F(SwayEndToEnd, RequestsWaitForApprovalOnStandardInput) {
  requestsWaitForApproval(*this);
}

TEST_F(SwayEndToEnd, OnlyThePairedClientGetsInAndABrokenOneIsSentAway) {
  onlyThePairedClientGetsInAndABrokenOneIsSentAway(*this, "1280x720", "1281x720");
}

TEST_F(SwayEndToEnd, TransferCutShortLeavesNoPartialFile) {
  transferCutShortLeavesNoPartialFile(*this);
}

}  // namespace
}  // namespace orvel::testing
