#pragma once
// The modifier flags of a key, button or scroll event realised with evdev modifier keys, for
// backends that type through a virtual keyboard: the Shift, Control, Alt (Option) and Super
// (Command) keys pressed or released so that those down match the flags, and put back after the
// event. Caps Lock is realised through Shift on letters, so the keyboard's lock stays off.
// Stateless: the caller's keyboard says what is down and sends the keys.
#include <cstdint>
#include <functional>
#include <vector>

namespace orvel::EvdevModifiers {

struct Step {
  std::uint32_t evdevCode;
  bool press;
};

using IsDown = std::function<bool(std::uint32_t evdevCode)>;
using SendKey = std::function<void(std::uint32_t evdevCode, bool down)>;

bool isModifierKey(std::uint32_t evdevCode);
// Whether pressing the key wants Shift held: the Shift flag, or Caps Lock on a letter typed
// without Control, Option or Command.
bool wantsShift(std::uint32_t evdevCode, std::uint64_t flags);
// Sends what makes the modifiers down match flags (Shift as shift says); the steps that undo it.
std::vector<Step> realise(bool shift, std::uint64_t flags, const IsDown& isDown,
                          const SendKey& send);
void undo(const std::vector<Step>& steps, const SendKey& send);

}  // namespace orvel::EvdevModifiers
