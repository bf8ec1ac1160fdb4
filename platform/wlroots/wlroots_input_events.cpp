#include "platform/wlroots/wlroots_input_events.hpp"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>

#include "core/input/evdev_keys.hpp"
#include "platform/linux/evdev_buttons.hpp"
#include "platform/linux/evdev_modifiers.hpp"
#include "platform/wlroots/virtual_keyboard.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace orvel {

namespace {

// What one wheel click scrolls on wl_pointer, the unit Wayland clients expect of a wheel.
constexpr int axisPerClick = 15;

}  // namespace

std::variant<std::unique_ptr<WlrootsInputEvents>, std::string> WlrootsInputEvents::open(
    std::unique_ptr<WaylandConnection> connection, std::uint32_t outputId, Rect bounds) {
  if (!connection->virtualPointer() || !connection->seat())
    return std::string("The compositor offers no virtual pointer");
  const WaylandOutput* output = connection->output(outputId);
  if (!output) return std::string("The output is gone");
  std::unique_ptr<WlrootsInputEvents> made(new WlrootsInputEvents(std::move(connection), bounds));
  WaylandConnection& wayland = *made->connection_;
  // Before version 2 a pointer spans the whole layout; this one is meant for a single output.
  if (wayland.virtualPointerVersion() < 2)
    return std::string("The compositor's virtual pointer cannot be tied to an output");
  made->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
      wayland.virtualPointer(), wayland.seat(), output->output);
  if (auto error = addKeyboard(*made)) return *error;
  return made;
}

std::variant<std::unique_ptr<WlrootsInputEvents>, std::string> WlrootsInputEvents::openForLayout(
    std::unique_ptr<WaylandConnection> connection) {
  if (!connection->virtualPointer() || !connection->seat())
    return std::string("The compositor offers no virtual pointer");
  std::unique_ptr<WlrootsInputEvents> made(
      new WlrootsInputEvents(std::move(connection), std::nullopt));
  WaylandConnection& wayland = *made->connection_;
  made->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(wayland.virtualPointer(),
                                                                          wayland.seat());
  if (auto error = addKeyboard(*made)) return *error;
  return made;
}

std::optional<std::string> WlrootsInputEvents::addKeyboard(WlrootsInputEvents& events) {
  auto keyboard = VirtualKeyboard::create(*events.connection_);
  if (auto* error = std::get_if<std::string>(&keyboard)) return *error;
  events.keyboard_ = std::move(std::get<std::unique_ptr<VirtualKeyboard>>(keyboard));
  return std::nullopt;
}

WlrootsInputEvents::WlrootsInputEvents(std::unique_ptr<WaylandConnection> connection,
                                       std::optional<Rect> bounds)
    : connection_(std::move(connection)), bounds_(bounds) {}

Rect WlrootsInputEvents::extent() const {
  if (bounds_) return *bounds_;
  double left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (const auto* output : connection_->outputs()) {
    const double x = output->x, y = output->y;
    const double r = x + output->logicalWidth, b = y + output->logicalHeight;
    left = first ? x : std::min(left, x);
    top = first ? y : std::min(top, y);
    right = first ? r : std::max(right, r);
    bottom = first ? b : std::max(bottom, b);
    first = false;
  }
  return Rect{{left, top}, {right - left, bottom - top}};
}

WlrootsInputEvents::~WlrootsInputEvents() {
  std::lock_guard lock(mutex_);
  if (usable()) {
    for (const auto button : buttons_)
      zwlr_virtual_pointer_v1_button(pointer_, inputEventTime(), button,
                                     WL_POINTER_BUTTON_STATE_RELEASED);
    if (pointer_ && !buttons_.empty()) zwlr_virtual_pointer_v1_frame(pointer_);
    if (keyboard_) keyboard_->releaseAll();
    connection_->roundtrip();
  }
  keyboard_.reset();
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
}

bool WlrootsInputEvents::usable() {
  return connection_->dispatch(-1, 0);
}

void WlrootsInputEvents::flush() {
  // A full socket leaves the rest queued for the next event's dispatch; a lost one shows there.
  wl_display_flush(connection_->display());
}

void WlrootsInputEvents::moveTo(double x, double y) {
  const auto span = [](double size) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(size)));
  };
  const Rect bounds = extent();
  const std::uint32_t width = span(bounds.size.width);
  const std::uint32_t height = span(bounds.size.height);
  const auto place = [](double value, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::clamp(std::round(value), 0.0, size - 1.0));
  };
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, inputEventTime(),
                                          place(x - bounds.origin.x, width),
                                          place(y - bounds.origin.y, height), width, height);
}

void WlrootsInputEvents::movePointer(double x, double y, std::optional<PointerButton>,
                                     std::uint64_t) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  moveTo(x, y);
  zwlr_virtual_pointer_v1_frame(pointer_);
  flush();
}

void WlrootsInputEvents::pressButton(PointerButton button, bool down, double x, double y,
                                     std::int64_t, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  const std::uint32_t code = evdevButton(button);
  if (buttons_.contains(code) == down) return;
  moveTo(x, y);
  zwlr_virtual_pointer_v1_frame(pointer_);
  const auto steps = realise(flags & modifierFlag::shift, flags);
  if (down) {
    buttons_.insert(code);
  } else {
    buttons_.erase(code);
  }
  zwlr_virtual_pointer_v1_button(
      pointer_, inputEventTime(), code,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  undo(steps);
  flush();
}

void WlrootsInputEvents::scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  const std::int64_t up = vertical_.add(deltaY);
  const std::int64_t left = horizontal_.add(deltaX);
  if (up == 0 && left == 0) return;
  const auto steps = realise(flags & modifierFlag::shift, flags);
  // Wayland's axes grow downwards and to the right.
  const auto axis = [&](std::uint32_t which, std::int64_t clicks) {
    if (clicks == 0) return;
    const auto count = static_cast<std::int32_t>(-clicks);
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, inputEventTime(), which,
                                          wl_fixed_from_int(count * axisPerClick), count);
  };
  axis(WL_POINTER_AXIS_VERTICAL_SCROLL, up);
  axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, left);
  zwlr_virtual_pointer_v1_frame(pointer_);
  undo(steps);
  flush();
}

void WlrootsInputEvents::pressKey(std::uint16_t macKeyCode, bool down, bool, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  const auto code = EvdevKeys::evdevCodeOfMacKey(macKeyCode);
  if (!code || *code == KEY_CAPSLOCK) return;
  if (!down || keyboard_->isDown(*code) || EvdevModifiers::isModifierKey(*code)) {
    keyboard_->key(*code, down);
    flush();
    return;
  }
  const bool shift = EvdevModifiers::wantsShift(*code, flags);
  const auto steps = realise(shift, flags);
  keyboard_->key(*code, true);
  undo(steps);
  flush();
}

std::vector<EvdevModifiers::Step> WlrootsInputEvents::realise(bool shift, std::uint64_t flags) {
  return EvdevModifiers::realise(
      shift, flags, [&](std::uint32_t code) { return keyboard_->isDown(code); },
      [&](std::uint32_t code, bool down) { keyboard_->key(code, down); });
}

void WlrootsInputEvents::undo(const std::vector<EvdevModifiers::Step>& steps) {
  EvdevModifiers::undo(steps, [&](std::uint32_t code, bool down) { keyboard_->key(code, down); });
}

}  // namespace orvel
