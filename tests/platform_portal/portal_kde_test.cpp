// The portal backend on a private KDE desktop (kwin on a virtual framebuffer): its remote-desktop
// session starts without a dialog and its pointer and keys reach a Wayland window, and KWin's
// wlr-data-control carries the clipboard both ways.
#include <gtest/gtest.h>

#include "platform/input_events.hpp"
#include "platform/portal/portal_input_events.hpp"
#include "platform/portal/portal_remote_input.hpp"
#include "platform/wlroots/wlroots_platform.hpp"
#include "tests/platform_portal/portal_session_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/pasteboard_read.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::monitorHeight;
using testing::monitorWidth;
using testing::PortalCaptureTest;
using testing::PortalDesktop;
using testing::readText;
using testing::waitUntil;

constexpr std::uint16_t macA = 0;

class KdePortalTest : public PortalCaptureTest {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new PortalDesktop(PortalDesktop::Kind::kde, monitorWidth, monitorHeight);
  }

  std::string socket() const { return (desktop_->runtimeDir() / "wayland-0").string(); }
};

TEST_F(KdePortalTest, RemoteDesktopStartsWithoutADialogAndItsInputReachesAWindow) {
  // wev prints every event its window gets.
  ChildProcess watcher("stdbuf", {"-oL", "wev"}, desktop_->environment());
  ASSERT_TRUE(watcher.waitForLine("xdg_toplevel")) << watcher.output();

  auto remote = std::make_shared<PortalRemoteInput>();
  openCapture(remote);
  // No keys: a dialog would leave the start waiting until it gives up.
  ASSERT_EQ(startStream({}), std::nullopt) << desktop_->log("kwin");
  ASSERT_TRUE(remote->monitor());
  auto events = std::make_unique<PortalInputEvents>(remote);

  // The window sits somewhere on the monitor: sweep the pointer over it.
  for (double y = 0.1; y < 1.0; y += 0.2)
    for (double x = 0.1; x < 1.0; x += 0.2) {
      events->movePointer(monitorWidth * x, monitorHeight * y, std::nullopt, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  EXPECT_TRUE(watcher.waitForLine("wl_pointer] motion")) << watcher.output();
  // A key held when the input goes is released then.
  events->pressKey(macA, true, false, 0);
  EXPECT_TRUE(watcher.waitForLine("state: 1 (pressed)")) << watcher.output();
  events.reset();
  EXPECT_TRUE(watcher.waitForLine("state: 0 (released)")) << watcher.output();
  watcher.signal(SIGTERM);
}

TEST_F(KdePortalTest, TheClipboardGoesBothWaysThroughDataControl) {
  auto opened = openDataControlPasteboard(socket());
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Pasteboard>>(opened))
      << std::get<std::string>(opened);
  auto pasteboard = std::get<std::shared_ptr<Pasteboard>>(opened);

  ASSERT_TRUE(pasteboard->writeText("from the host"));
  std::string pasted;
  EXPECT_TRUE(waitUntil([] {},
                        [&] {
                          ChildProcess paste("wl-paste", {"-n"}, desktop_->environment());
                          paste.waitForExit(std::chrono::seconds(3));
                          pasted = paste.output();
                          return pasted == "from the host";
                        },
                        std::chrono::seconds(10)))
      << pasted;

  ChildProcess copy("sh", {"-c", "printf 'from kde' | wl-copy"}, desktop_->environment());
  ASSERT_EQ(copy.waitForExit(std::chrono::seconds(5)), 0) << copy.output();
  std::optional<std::string> read;
  EXPECT_TRUE(waitUntil([] {},
                        [&] {
                          read = readText(*pasteboard, 1024);
                          return read == "from kde";
                        },
                        std::chrono::seconds(10)))
      << read.value_or("(nothing)");
}

}  // namespace
}  // namespace orvel
