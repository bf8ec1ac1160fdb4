#include "platform/portal/portal_input_events.hpp"

#include <linux/input-event-codes.h>

#include "core/input/evdev_keys.hpp"
#include "platform/linux/evdev_buttons.hpp"
#include "platform/linux/evdev_modifiers.hpp"
#include "platform/portal/portal_remote_input.hpp"

namespace orvel {

PortalInputEvents::PortalInputEvents(std::shared_ptr<PortalRemoteInput> input)
    : input_(std::move(input)) {}

PortalInputEvents::~PortalInputEvents() {
  input_->releaseAll();
}

void PortalInputEvents::movePointer(double x, double y, std::optional<PointerButton>,
                                    std::uint64_t) {
  std::lock_guard lock(mutex_);
  input_->moveTo(x, y);
}

void PortalInputEvents::pressButton(PointerButton button, bool down, double x, double y,
                                    std::int64_t, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  const auto isDown = [&](std::uint32_t code) { return input_->isKeyDown(code); };
  const auto send = [&](std::uint32_t code, bool press) { input_->key(code, press); };
  input_->moveTo(x, y);
  const auto steps = EvdevModifiers::realise(flags & modifierFlag::shift, flags, isDown, send);
  input_->button(evdevButton(button), down);
  EvdevModifiers::undo(steps, send);
}

void PortalInputEvents::scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  const std::int64_t up = vertical_.add(deltaY);
  const std::int64_t left = horizontal_.add(deltaX);
  if (up == 0 && left == 0) return;
  const auto isDown = [&](std::uint32_t code) { return input_->isKeyDown(code); };
  const auto send = [&](std::uint32_t code, bool press) { input_->key(code, press); };
  const auto steps = EvdevModifiers::realise(flags & modifierFlag::shift, flags, isDown, send);
  input_->wheel(static_cast<std::int32_t>(-up), static_cast<std::int32_t>(-left));
  EvdevModifiers::undo(steps, send);
}

void PortalInputEvents::pressKey(std::uint16_t macKeyCode, bool down, bool, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  const auto code = EvdevKeys::evdevCodeOfMacKey(macKeyCode);
  if (!code || *code == KEY_CAPSLOCK) return;
  if (!down || input_->isKeyDown(*code) || EvdevModifiers::isModifierKey(*code)) {
    input_->key(*code, down);
    return;
  }
  const auto isDown = [&](std::uint32_t key) { return input_->isKeyDown(key); };
  const auto send = [&](std::uint32_t key, bool press) { input_->key(key, press); };
  const auto steps =
      EvdevModifiers::realise(EvdevModifiers::wantsShift(*code, flags), flags, isDown, send);
  input_->key(*code, true);
  EvdevModifiers::undo(steps, send);
}

}  // namespace orvel
