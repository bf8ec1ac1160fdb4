// Keys by their place on the keyboard, modifier flags, buttons, wheel and letting go.
#include "apps/viewer/viewer_input.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "core/input/evdev_keys.hpp"
#include "core/input/key_map.hpp"
#include "platform/input_events.hpp"

namespace orvel {
namespace {

using Action = RemoteInput::Action;

// The X keycode of an evdev key.
constexpr std::uint32_t x11(std::uint32_t evdev) {
  return evdev + EvdevKeys::x11Offset;
}

TEST(ViewerInput, KeysMapByPlaceThroughHidUsageToMacCodes) {
  struct Case {
    const char* name;
    std::uint32_t keycode;
    std::optional<std::uint16_t> mac;
  };
  const Case cases[] = {
      {"a", x11(KEY_A), 0},
      {"z (y on a German layout)", x11(KEY_Z), 6},
      {"1", x11(KEY_1), 18},
      {"0", x11(KEY_0), 29},
      {"Return", x11(KEY_ENTER), 36},
      {"Escape", x11(KEY_ESC), 53},
      {"grave", x11(KEY_GRAVE), 50},
      {"backslash", x11(KEY_BACKSLASH), 42},
      {"F1", x11(KEY_F1), 122},
      {"F12", x11(KEY_F12), 111},
      {"Delete", x11(KEY_DELETE), 117},
      {"left", x11(KEY_LEFT), 123},
      {"up", x11(KEY_UP), 126},
      {"right Alt", x11(KEY_RIGHTALT), 61},
      {"left Super", x11(KEY_LEFTMETA), 55},
      // Keys the host's table leaves out, and codes that are no keyboard key.
      {"keypad 7", x11(KEY_KP7), std::nullopt},
      {"Print", x11(KEY_SYSRQ), std::nullopt},
      {"volume up", x11(KEY_VOLUMEUP), std::nullopt},
      {"below 8", 7, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerInput input;
    const auto down = input.key(c.keycode, true);
    if (!c.mac) {
      EXPECT_TRUE(down.empty());
      continue;
    }
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].action, Action::keyDown);
    EXPECT_EQ(down[0].key, *c.mac);
    EXPECT_TRUE(down[0].isValid());
    const auto up = input.key(c.keycode, false);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].action, Action::keyUp);
    EXPECT_EQ(up[0].key, *c.mac);
  }
}

TEST(ViewerInput, EveryKeyOfTheHostsTableCanBeTyped) {
  std::set<int> reachable;
  for (std::uint32_t code = 0; code < 256; ++code)
    if (const auto usage = EvdevKeys::hidUsage(code)) reachable.insert(*usage);
  // Linux reports the ISO key beside Return (usage 50) as the backslash key (usage 49), the
  // key that sits there on ANSI keyboards, so the two cannot be told apart here.
  constexpr int isoHash = 50;
  for (const auto& [usage, mac] : KeyMap::hidToMac())
    EXPECT_EQ(reachable.contains(usage), usage != isoHash)
        << "HID usage " << usage << " (Mac " << mac << ")";
}

TEST(ViewerInput, ModifierFlagsFollowTheModifierKeysHeld) {
  ViewerInput input;
  EXPECT_EQ(input.key(x11(KEY_LEFTSHIFT), true)[0].modifiers, modifierFlag::shift);
  EXPECT_EQ(input.key(x11(KEY_RIGHTCTRL), true)[0].modifiers,
            modifierFlag::shift | modifierFlag::control);
  EXPECT_EQ(input.key(x11(KEY_A), true)[0].modifiers, modifierFlag::shift | modifierFlag::control);
  EXPECT_EQ(input.key(x11(KEY_LEFTSHIFT), false)[0].modifiers, modifierFlag::control);
  EXPECT_EQ(input.key(x11(KEY_LEFTALT), true)[0].modifiers,
            modifierFlag::control | modifierFlag::option);
  EXPECT_EQ(input.key(x11(KEY_RIGHTMETA), true)[0].modifiers,
            modifierFlag::control | modifierFlag::option | modifierFlag::command);
  // Pointer events carry the same word.
  EXPECT_EQ(input.move({0.5, 0.5})[0].modifiers,
            modifierFlag::control | modifierFlag::option | modifierFlag::command);
}

TEST(ViewerInput, CapsLockTogglesOnEachPressAndFollowsTheWindowSystem) {
  ViewerInput input;
  EXPECT_EQ(input.key(x11(KEY_CAPSLOCK), true)[0].modifiers, modifierFlag::capsLock);
  EXPECT_EQ(input.key(x11(KEY_CAPSLOCK), true)[0].modifiers, modifierFlag::capsLock);  // repeat
  EXPECT_EQ(input.key(x11(KEY_CAPSLOCK), false)[0].modifiers, modifierFlag::capsLock);
  EXPECT_EQ(input.key(x11(KEY_A), true)[0].modifiers, modifierFlag::capsLock);
  EXPECT_EQ(input.key(x11(KEY_CAPSLOCK), true)[0].modifiers, 0u);
  // The lock state the window system reports with a key wins.
  EXPECT_EQ(input.key(x11(KEY_B), true, true)[0].modifiers, modifierFlag::capsLock);
}

TEST(ViewerInput, ButtonsFollowTheMaskAndBackAndForwardAreNavigationKeys) {
  ViewerInput input;
  const Point at{0.25, 0.75};
  auto out = input.buttons(0b001, at);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], RemoteInput(Action::down, 0.25, 0.75, 0, 0, 0));
  out = input.buttons(0b011, at);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], RemoteInput(Action::down, 0.25, 0.75, 1, 0, 0));
  out = input.buttons(0b000, at);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], RemoteInput(Action::up, 0.25, 0.75, 0, 0, 0));
  EXPECT_EQ(out[1], RemoteInput(Action::up, 0.25, 0.75, 1, 0, 0));
  out = input.buttons(0b01000, at);  // back
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], RemoteInput(Action::keyDown, 0, 0, 0, 33, modifierFlag::command));
  EXPECT_EQ(out[1], RemoteInput(Action::keyUp, 0, 0, 0, 33, modifierFlag::command));
  EXPECT_TRUE(input.buttons(0, at).empty());  // releasing back sends nothing
}

TEST(ViewerInput, WheelNotchesBecomeTheHostsPixelsAndPreciseDeltasWin) {
  struct Case {
    double eighthsX, eighthsY;
    std::optional<std::pair<double, double>> pixels;
    std::optional<std::pair<double, double>> sent;
  };
  const Case cases[] = {
      {0, 120, std::nullopt, std::pair(0.0, 40.0)},          // one notch up
      {0, -240, std::nullopt, std::pair(0.0, -80.0)},        // two notches down
      {120, 0, std::nullopt, std::pair(40.0, 0.0)},          // one notch left
      {0, 120, std::pair(3.0, -7.0), std::pair(3.0, -7.0)},  // a touchpad's own pixels
      {0, 1e9, std::nullopt, std::pair(0.0, 10'000.0)},      // clamped where the host clamps
      {0, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ViewerInput input;
    const auto out = input.wheel(c.eighthsX, c.eighthsY, c.pixels);
    if (!c.sent) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].action, Action::scroll);
    EXPECT_EQ(std::pair(out[0].x, out[0].y), *c.sent);
    EXPECT_TRUE(out[0].isValid());
  }
}

TEST(ViewerInput, LettingGoReleasesEverythingOnceAndForgetsIt) {
  ViewerInput input;
  EXPECT_TRUE(input.releaseAll().empty());  // nothing held, nothing sent
  input.key(x11(KEY_LEFTSHIFT), true);
  input.buttons(0b100, {0.5, 0.5});
  ASSERT_TRUE(input.holdsAnything());
  const auto out = input.releaseAll();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].action, Action::releaseAll);
  EXPECT_TRUE(out[0].isValid());
  EXPECT_FALSE(input.holdsAnything());
  EXPECT_EQ(input.modifiers(), 0u);
  EXPECT_TRUE(input.releaseAll().empty());
  // The button counts as released: pressing it again is a new press.
  EXPECT_EQ(input.buttons(0b100, {0.5, 0.5}).size(), 1u);
}

}  // namespace
}  // namespace orvel
