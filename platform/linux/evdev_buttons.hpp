#pragma once
// The evdev code of a pointer button, for backends that send evdev buttons (a virtual pointer,
// the remote-desktop portal).
#include <linux/input-event-codes.h>

#include <cstdint>

#include "platform/input_events.hpp"

namespace orvel {

inline std::uint32_t evdevButton(PointerButton button) {
  switch (button) {
    case PointerButton::left:
      return BTN_LEFT;
    case PointerButton::right:
      return BTN_RIGHT;
    case PointerButton::other:
      return BTN_MIDDLE;
  }
  return BTN_LEFT;
}

}  // namespace orvel
