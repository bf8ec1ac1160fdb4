#include "core/input/mouse_buttons.hpp"

namespace orvel {

MouseButtons::Changes MouseButtons::update(std::uint64_t mask) {
  const auto now = static_cast<std::uint8_t>(mask & ((1u << trackedButtons) - 1));
  const auto pressed = static_cast<std::uint8_t>(now & ~held_);
  const auto released = static_cast<std::uint8_t>(held_ & ~now);
  held_ = now;

  Changes changes;
  for (int i = 0; i < trackedButtons; ++i) {
    const bool isPressed = (pressed >> i) & 1;
    const bool isReleased = (released >> i) & 1;
    if (i < pointerButtons) {
      if (isPressed) changes.down.push_back(i);
      if (isReleased) changes.up.push_back(i);
    } else if (isPressed) {
      // Back and forward act once per press; their release means nothing.
      changes.navigationKeys.push_back(i == 3 ? backKey : forwardKey);
    }
  }
  return changes;
}

std::set<int> MouseButtons::held() const {
  std::set<int> buttons;
  for (int i = 0; i < trackedButtons; ++i)
    if ((held_ >> i) & 1) buttons.insert(i);
  return buttons;
}

}  // namespace orvel
