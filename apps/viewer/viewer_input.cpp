#include "apps/viewer/viewer_input.hpp"

#include <algorithm>

#include "core/input/evdev_keys.hpp"
#include "core/input/key_map.hpp"
#include "platform/input_events.hpp"

namespace orvel {
namespace {

using Action = RemoteInput::Action;

constexpr std::uint16_t capsLockKey = 57;
// Mac key codes of the modifier keys, left and right, with the flag each one sets.
constexpr std::pair<std::uint16_t, std::uint64_t> modifierKeys[] = {
    {56, modifierFlag::shift},   {60, modifierFlag::shift},   {59, modifierFlag::control},
    {62, modifierFlag::control}, {58, modifierFlag::option},  {61, modifierFlag::option},
    {55, modifierFlag::command}, {54, modifierFlag::command},
};

double clampScroll(double pixels) {
  return std::clamp(pixels, -ViewerInput::largestScroll, ViewerInput::largestScroll);
}

}  // namespace

std::uint64_t ViewerInput::modifiers() const {
  std::uint64_t flags = capsLock_ ? modifierFlag::capsLock : 0;
  for (const auto& [key, flag] : modifierKeys)
    if (keys_.contains(key)) flags |= flag;
  return flags;
}

std::vector<RemoteInput> ViewerInput::key(std::uint32_t x11Keycode, bool down,
                                          std::optional<bool> capsLock) {
  if (capsLock) capsLock_ = *capsLock;
  const auto usage = EvdevKeys::hidUsageOfX11Keycode(x11Keycode);
  if (!usage) return {};
  const auto& table = KeyMap::hidToMac();
  const auto mac = table.find(*usage);
  if (mac == table.end()) return {};
  const std::uint16_t code = mac->second;
  if (down) {
    if (code == capsLockKey && !keys_.contains(code)) capsLock_ = !capsLock_;
    keys_.insert(code);
  } else {
    // A release of a key this side never saw pressed (held when the window got focus) still
    // goes out: the host ignores what it does not hold.
    keys_.erase(code);
  }
  return {RemoteInput(down ? Action::keyDown : Action::keyUp, 0, 0, 0, code, modifiers())};
}

std::vector<RemoteInput> ViewerInput::move(Point at) {
  last_ = at;
  return {RemoteInput(Action::move, at.x, at.y, 0, 0, modifiers())};
}

std::vector<RemoteInput> ViewerInput::buttons(std::uint64_t mask, Point at) {
  last_ = at;
  const auto changes = buttons_.update(mask);
  std::vector<RemoteInput> out;
  const std::uint64_t flags = modifiers();
  for (const int button : changes.down)
    out.emplace_back(Action::down, at.x, at.y, button, 0, flags);
  for (const int button : changes.up) out.emplace_back(Action::up, at.x, at.y, button, 0, flags);
  // Back and forward are Command-[ and Command-], as on the host's side of the protocol.
  for (const auto key : changes.navigationKeys) {
    out.emplace_back(Action::keyDown, 0, 0, 0, key, flags | modifierFlag::command);
    out.emplace_back(Action::keyUp, 0, 0, 0, key, flags | modifierFlag::command);
  }
  return out;
}

std::vector<RemoteInput> ViewerInput::wheel(double eighthsX, double eighthsY,
                                            std::optional<std::pair<double, double>> pixels) {
  double x = eighthsX / eighthsPerNotch * pixelsPerNotch;
  double y = eighthsY / eighthsPerNotch * pixelsPerNotch;
  if (pixels && (pixels->first != 0 || pixels->second != 0)) std::tie(x, y) = *pixels;
  if (x == 0 && y == 0) return {};
  return {RemoteInput(Action::scroll, clampScroll(x), clampScroll(y), 0, 0, modifiers())};
}

std::vector<RemoteInput> ViewerInput::releaseAll() {
  if (!holdsAnything()) return {};
  keys_.clear();
  buttons_.release();
  return {RemoteInput(Action::releaseAll, last_.x, last_.y, 0, 0, 0)};
}

}  // namespace orvel
