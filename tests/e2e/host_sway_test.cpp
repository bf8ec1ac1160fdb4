// The real binaries on a private headless sway: orvel-host on its wlroots backend and
// orvel-client on 127.0.0.1.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include "core/runtime/json_codec.hpp"
#include "platform/geometry.hpp"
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

  // What sway shows: the desktop's own output's mode, the outputs drawn on the layout (a
  // virtual output let go is disabled, or parked outside it where sway cannot disable it) and
  // how many outputs exist at all.
  struct Outputs {
    PixelSize main;
    std::vector<PixelSize> onLayout;
    std::size_t all = 0;
    friend bool operator==(const Outputs&, const Outputs&) = default;
    friend void PrintTo(const Outputs& o, std::ostream* out) {
      *out << "main " << o.main.width << "x" << o.main.height << ", on the layout:";
      for (const auto& size : o.onLayout) *out << " " << size.width << "x" << size.height;
      *out << ", " << o.all << " in all";
    }
  };
  Outputs outputs() const {
    Outputs seen;
    const auto text = desktop_.message({"-t", "get_outputs", "-r"});
    if (!text) return seen;
    for (const auto& output : Json::parse(*text)) {
      ++seen.all;
      const auto& rect = output["rect"];
      const PixelSize mode{output["current_mode"]["width"].get<int>(),
                           output["current_mode"]["height"].get<int>()};
      if (output["name"] == "HEADLESS-1") seen.main = mode;
      if (output["active"].get<bool>() && rect["x"].get<int>() + rect["width"].get<int>() > 0 &&
          rect["y"].get<int>() + rect["height"].get<int>() > 0)
        seen.onLayout.push_back(mode);
    }
    return seen;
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

TEST_F(SwayEndToEnd, DisplayChangesComeBackAfterSessionEndSigtermAndSigkill) {
  const Outputs original{{outputWidth, outputHeight}, {{outputWidth, outputHeight}}, 1};
  const Outputs switched{{1024, 768}, {{1024, 768}}, 1};
  const std::string fitted = "Main desktop fitted to monitor";
  ASSERT_EQ(outputs(), original);

  // A 4:3 client gets a 4:3 mode; its goodbye puts the output's mode back.
  auto host = startHost({"--unattended"});
  auto client = connect("1024x768", {}, fitted);
  EXPECT_EQ(outputs(), switched);
  client->signal(SIGTERM);
  client->waitForExit();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  // The mode goes back once the capture has stopped, just after the session's end.
  EXPECT_TRUE(waitUntil([] {}, [&] { return outputs() == original; }));

  // Stopped by SIGTERM while switched, the host puts it back itself.
  client = connect("1024x768", {}, fitted);
  EXPECT_EQ(outputs(), switched);
  host->signal(SIGTERM);
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
  client->waitForExit();
  EXPECT_EQ(outputs(), original);

  // Killed while switched: the next start switches it back.
  host = startHost({"--unattended"});
  client = connect("1024x768", {}, fitted);
  host->signal(SIGKILL);
  host->waitForExit();
  client->waitForExit();
  EXPECT_EQ(outputs(), switched);
  host = startHost({"--unattended", "--virtual-desktop"});
  EXPECT_EQ(outputs(), original);

  // A separate desktop is an output of the client's size right of the layout for as long as
  // its session lasts; sway 1.7 cannot remove it, so the next one takes the same output.
  const std::string separate = "Separate Mac desktop · 1280 × 1024";
  const Outputs withVirtual{
      {outputWidth, outputHeight}, {{outputWidth, outputHeight}, {1280, 1024}}, 2};
  const Outputs letGo{{outputWidth, outputHeight}, {{outputWidth, outputHeight}}, 2};
  client = connect("1280x1024", {"--separate-desktop"}, separate);
  EXPECT_EQ(outputs(), withVirtual);
  client->signal(SIGTERM);
  client->waitForExit();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  EXPECT_TRUE(waitUntil([] {}, [&] { return outputs() == letGo; }));

  client = connect("1280x1024", {"--separate-desktop"}, separate);
  EXPECT_EQ(outputs(), withVirtual);
  host->signal(SIGTERM);
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
  client->waitForExit();
  EXPECT_EQ(outputs(), letGo);

  // Killed holding it: the next start lets it go.
  host = startHost({"--unattended"});
  client = connect("1280x1024", {"--separate-desktop"}, separate);
  EXPECT_EQ(outputs(), withVirtual);
  host->signal(SIGKILL);
  host->waitForExit();
  client->waitForExit();
  EXPECT_EQ(outputs(), withVirtual);
  host = startHost({"--unattended"});
  EXPECT_EQ(outputs(), letGo);
  host->writeLine("quit");
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
}

}  // namespace
}  // namespace orvel::testing
