#pragma once
// What each Mac virtual key code means on a US keyboard, as X keysyms. Pure table; no state.
#include <cstdint>

namespace orvel {

struct MacKeysyms {
  // 0 when X has no such key (Fn, unused codes). For modifier keys shifted is the keysym to
  // fall back on when the layout lacks plain (Alt_R on layouts whose right Alt is AltGr).
  std::uint32_t plain = 0;
  std::uint32_t shifted = 0;
};

MacKeysyms macKeysyms(std::uint16_t macKeyCode);
// Shift, Control, Option, Command (left and right), Caps Lock and Fn: keys that carry a
// modifier themselves.
bool isMacModifierKey(std::uint16_t macKeyCode);
// The letter keys a–z, whose case Caps Lock turns.
bool isMacLetterKey(std::uint16_t macKeyCode);

}  // namespace orvel
