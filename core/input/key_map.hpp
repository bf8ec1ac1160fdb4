#pragma once
// USB HID keyboard usages (page 7) to the Mac virtual key codes that RemoteInput carries.
// Stateless; the table is built once, thread-safely, on first use.
#include <cstdint>
#include <map>

namespace orvel::KeyMap {

// 84 entries: letters, digits, Return/Escape/Backspace/Tab/Space and punctuation, Caps Lock,
// F1-F12, the navigation block, the arrows and the eight modifiers. Keypad keys, Print Screen,
// Scroll Lock and Pause have no entry.
const std::map<int, std::uint16_t>& hidToMac();

}  // namespace orvel::KeyMap
