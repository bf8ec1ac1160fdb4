// The real binaries on a private headless mutter: orvel-host on its portal backend and
// orvel-client on 127.0.0.1, the portal's dialog answered through mutter's own keyboard. The
// test process becomes the desktop's user (tests/support/portal_desktop.hpp), so it has a binary
// of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/host_client_rig.hpp"
#include "tests/platform_x11/screen_picture.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/portal_desktop.hpp"
#include "tests/support/portal_dialog.hpp"

namespace orvel::testing {
namespace {

constexpr int monitorWidth = 1280;
constexpr int monitorHeight = 720;

class GnomeEndToEnd : public ::testing::Test, public HostClientRig {
 protected:
  // One desktop for the suite, made before the rig's folder so that its user owns it.
  static void SetUpTestSuite() {
    desktop_ = new PortalDesktop(PortalDesktop::Kind::gnome, monitorWidth, monitorHeight);
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  // DISPLAY empty: a Wayland session decides.
  std::map<std::string, std::string> desktopEnvironment() const override {
    return desktop_->environment();
  }

  std::string typed() const {
    std::ifstream in(folder_.path() / "typed");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  inline static PortalDesktop* desktop_ = nullptr;
};

TEST_F(GnomeEndToEnd, TheClientSeesTheSharedMonitorAndTypesIntoAWaylandWindow) {
  // A terminal that writes what it is sent to a file, at once.
  const auto file = (folder_.path() / "typed").string();
  ChildProcess terminal("foot", {"--maximized", "sh", "-c", "stty raw -echo; exec cat > " + file},
                        desktop_->environment());
  ASSERT_TRUE(waitUntil([] {}, [&] { return std::filesystem::exists(file); }));

  auto answer = std::make_unique<DialogAnswer>(desktop_->busAddress(), shareWithInputKeys);
  auto host = startHost({"--unattended", "--allow-input"});
  EXPECT_NE(host->output().find("Desktop: desktop portals"), std::string::npos) << host->output();

  // Return until the terminal has the keyboard again after the dialog, then the text.
  const auto script = (folder_.path() / "script.txt").string();
  std::ofstream(script) << "wait 4000\nkey 36 press\nwait 500\nkey 36 press\nwait 500\n"
                           "type hello\nkey 36 press\nwait 500\n";
  const auto png = (folder_.path() / "frame.png").string();
  auto client = startClient(
      {"--size", "1280x720", "--seconds", "10", "--save-png", png, "--input-script", script});
  EXPECT_EQ(client->waitForExit(std::chrono::seconds(60)), 0)
      << client->output() << host->output() << desktop_->log("mutter");
  EXPECT_NE(client->output().find("Accepted: 1280x720"), std::string::npos) << client->output();
  // The terminal said why the start waited.
  EXPECT_TRUE(host->waitForLine("waiting for this desktop's sharing dialog")) << host->output();

  const auto decoded = readPng(png);
  ASSERT_TRUE(decoded) << client->output();
  EXPECT_EQ(std::pair(decoded->width, decoded->height), std::pair(monitorWidth, monitorHeight));
  EXPECT_TRUE(waitUntil([] {}, [&] { return typed().ends_with("hello\r"); })) << typed();

  host->writeLine("quit");
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
}

}  // namespace
}  // namespace orvel::testing
