#include "apps/host/desktop_backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvel {
namespace {

using Probe = std::variant<std::vector<std::string>, std::string>;

TEST(DesktopBackend, TheSessionDecidesUnlessTheCommandLineDoes) {
  const Probe wlroots = std::vector<std::string>{};
  const Probe gnome = std::vector<std::string>{"wlr-screencopy", "wlr-virtual-pointer"};
  const Probe gone = std::string("Cannot connect");
  struct Case {
    const char* name;
    std::optional<std::string> requested;
    std::optional<std::string> xDisplay;
    SessionEnvironment environment;
    Probe probe;
    DesktopBackend expected;
    const char* reason;
  };
  const Case cases[] = {
      {"X session",
       {},
       {},
       {"", "x11", ":0", "XFCE"},
       wlroots,
       DesktopBackend::x11,
       "an X session (DISPLAY=:0)"},
      {"nothing at all", {}, {}, {}, wlroots, DesktopBackend::x11, "no Wayland session"},
      {"sway, with XWayland's DISPLAY set",
       {},
       {},
       {"wayland-1", "wayland", ":0", "sway"},
       wlroots,
       DesktopBackend::wlroots,
       "WAYLAND_DISPLAY=wayland-1"},
      {"GNOME on Wayland",
       {},
       {},
       {"wayland-0", "wayland", ":0", "GNOME"},
       gnome,
       DesktopBackend::portal,
       "lacks wlr-screencopy, wlr-virtual-pointer"},
      {"session type only",
       {},
       {},
       {"", "wayland", ":1", "KDE"},
       gnome,
       DesktopBackend::portal,
       "XDG_SESSION_TYPE=wayland"},
      {"compositor unreachable",
       {},
       {},
       {"wayland-9", "wayland", "", ""},
       gone,
       DesktopBackend::portal,
       "cannot be reached: Cannot connect"},
      {"--backend wins",
       "x11",
       {},
       {"wayland-1", "wayland", ":0", "sway"},
       wlroots,
       DesktopBackend::x11,
       "asked for with --backend"},
      {"--x-display means X11",
       {},
       ":5",
       {"wayland-1", "wayland", ":0", "sway"},
       wlroots,
       DesktopBackend::x11,
       "--x-display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int probed = 0;
    const auto choice = chooseBackend(c.requested, c.xDisplay, c.environment, [&] {
      ++probed;
      return c.probe;
    });
    EXPECT_EQ(choice.backend, c.expected);
    EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
    // Only a Wayland session without an explicit choice asks the compositor.
    EXPECT_EQ(probed,
              !c.requested && !c.xDisplay &&
                  (c.environment.waylandDisplay.size() || c.environment.sessionType == "wayland"));
  }
}

// Without a portal to reach, the portal choice says why and offers a way out; the platform it
// makes on a real desktop is tested on a private GNOME (tests/e2e/host_gnome_test.cpp).
TEST(DesktopBackend, APortalChoiceWithoutAPortalSaysWhyAndOffersAWayOut) {
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvel-bus", 1);
  auto made = makeDesktopPlatform({DesktopBackend::portal, "a Wayland session"}, std::nullopt);
  if (saved)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(std::holds_alternative<std::string>(made));
  const auto& text = std::get<std::string>(made);
  EXPECT_NE(text.find("Chose portal: a Wayland session."), std::string::npos) << text;
  EXPECT_NE(text.find("session bus"), std::string::npos) << text;
  EXPECT_NE(text.find("--backend x11"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvel
