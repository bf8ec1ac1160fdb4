#include "platform/linux/evdev_modifiers.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <iterator>

#include "core/input/evdev_keys.hpp"
#include "platform/input_events.hpp"

namespace orvel::EvdevModifiers {

namespace {

struct ModifierKeys {
  std::uint64_t flag;
  std::uint32_t left;
  std::uint32_t right;
};

// Option is Alt and Command is Super, as on X11.
constexpr ModifierKeys modifierKeys[] = {
    {modifierFlag::shift, KEY_LEFTSHIFT, KEY_RIGHTSHIFT},
    {modifierFlag::control, KEY_LEFTCTRL, KEY_RIGHTCTRL},
    {modifierFlag::option, KEY_LEFTALT, KEY_RIGHTALT},
    {modifierFlag::command, KEY_LEFTMETA, KEY_RIGHTMETA},
};

bool isLetterKey(std::uint32_t code) {
  const auto usage = EvdevKeys::hidUsage(code);
  return usage && *usage >= 4 && *usage <= 29;  // HID a–z
}

}  // namespace

bool isModifierKey(std::uint32_t evdevCode) {
  return std::any_of(
      std::begin(modifierKeys), std::end(modifierKeys),
      [&](const ModifierKeys& keys) { return evdevCode == keys.left || evdevCode == keys.right; });
}

bool wantsShift(std::uint32_t evdevCode, std::uint64_t flags) {
  const bool commandKeys =
      flags & (modifierFlag::control | modifierFlag::option | modifierFlag::command);
  return (flags & modifierFlag::shift) ||
         ((flags & modifierFlag::capsLock) && isLetterKey(evdevCode) && !commandKeys);
}

std::vector<Step> realise(bool shift, std::uint64_t flags, const IsDown& isDown,
                          const SendKey& send) {
  std::vector<Step> steps;
  for (const auto& keys : modifierKeys) {
    const bool want = keys.flag == modifierFlag::shift ? shift : (flags & keys.flag) != 0;
    const bool have = isDown(keys.left) || isDown(keys.right);
    if (want == have) continue;
    if (want) {
      send(keys.left, true);
      steps.push_back({keys.left, false});
      continue;
    }
    for (const auto code : {keys.left, keys.right}) {
      if (!isDown(code)) continue;
      send(code, false);
      steps.push_back({code, true});
    }
  }
  return steps;
}

void undo(const std::vector<Step>& steps, const SendKey& send) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) send(step->evdevCode, step->press);
}

}  // namespace orvel::EvdevModifiers
