#pragma once
// Turns what happens in the viewer's window into the RemoteInput records the host takes: keys by
// their place on the keyboard (X keycode → evdev → USB HID usage → Mac key code, so the viewer's
// own layout does not matter), modifier flags from the modifier keys held here, pointer
// buttons through MouseButtons, wheel turns as pixels. It remembers what it pressed, so that
// everything can be let go at once when the window loses focus.
// Plain value; confined to the GUI thread.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/input/desktop_geometry.hpp"
#include "core/input/mouse_buttons.hpp"
#include "core/protocol/remote_input.hpp"

namespace orvel {

class ViewerInput {
 public:
  // The host scrolls one wheel click per 40 pixels; one notch of a wheel (120 eighths of a
  // degree) is one click.
  static constexpr double pixelsPerNotch = 40;
  static constexpr double eighthsPerNotch = 120;
  static constexpr double largestScroll = 10'000;  // pixels; the host clamps there anyway

  // A key pressed or released, by its X keycode. capsLock is the lock's state before this event
  // when the window system tells it; a repeated press is sent again (the host marks it a repeat).
  std::vector<RemoteInput> key(std::uint32_t x11Keycode, bool down,
                               std::optional<bool> capsLock = std::nullopt);
  // The pointer at a point of the picture, 0-1 across and down.
  std::vector<RemoteInput> move(Point at);
  // The buttons now held, as a mask (bit 0 left, 1 right, 2 middle, 3 back, 4 forward).
  std::vector<RemoteInput> buttons(std::uint64_t mask, Point at);
  // A wheel turn in eighths of a degree, or a precise pixel delta (touchpads) when given.
  // Positive y scrolls up and positive x left, as both Qt and the host count them.
  std::vector<RemoteInput> wheel(double eighthsX, double eighthsY,
                                 std::optional<std::pair<double, double>> pixels = std::nullopt);
  // One releaseAll record when anything is held, and nothing held afterwards.
  std::vector<RemoteInput> releaseAll();

  // The modifier flag word for the keys held now.
  std::uint64_t modifiers() const;
  bool holdsAnything() const { return !keys_.empty() || !buttons_.held().empty(); }

 private:
  std::set<std::uint16_t> keys_;  // Mac key codes pressed and not released
  MouseButtons buttons_;
  Point last_{0.5, 0.5};
  bool capsLock_ = false;
};

}  // namespace orvel
