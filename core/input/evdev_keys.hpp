#pragma once
// Where a key sits on the keyboard, whatever the layout: the Linux evdev key code that X11
// servers report (X keycode minus 8) turned into the USB HID usage (page 7) of the same key,
// and a Mac key code turned into the evdev code that Wayland keyboards send.
// Stateless; the reverse table is built once, thread-safely, on first use.
#include <cstdint>
#include <optional>

namespace orvel::EvdevKeys {

// The X keycode of a key is its evdev code plus this, on every evdev-based X server.
inline constexpr std::uint32_t x11Offset = 8;

// Nothing for codes without a keyboard usage (media keys, unknown codes).
std::optional<int> hidUsage(std::uint32_t evdevCode);
// The same from an X11 key code (QKeyEvent::nativeScanCode on xcb); nothing below 8.
std::optional<int> hidUsageOfX11Keycode(std::uint32_t keycode);
// The key at the place of a Mac key code, through its HID usage; nothing for Mac keys with no
// evdev key here (Fn, the ISO section key, keypad keys).
std::optional<std::uint32_t> evdevCodeOfMacKey(std::uint16_t macKeyCode);

}  // namespace orvel::EvdevKeys
