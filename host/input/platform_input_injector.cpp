#include "host/input/platform_input_injector.hpp"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

PointerButton pointerButton(std::int64_t button) {
  return button == 1 ? PointerButton::right
                     : (button == 2 ? PointerButton::other : PointerButton::left);
}

std::int32_t scrollDelta(double value) {
  return static_cast<std::int32_t>(std::clamp(value, -PlatformInputInjector::maximumScroll,
                                              PlatformInputInjector::maximumScroll));
}

}  // namespace

PlatformInputInjector::PlatformInputInjector(const Platform& platform,
                                             std::shared_ptr<const Clock> clock)
    : displays_(platform.displays),
      permissions_(platform.permissions),
      events_(platform.inputEvents),
      clock_(std::move(clock)),
      display_(displays_->mainDisplay()) {}

void PlatformInputInjector::handle(const RemoteInput& input) {
  if (!input.isValid()) return;
  if (!permissions_->accessibility(false)) return;
  if (input.action == RemoteInput::Action::releaseAll) {
    releaseAll();
    return;
  }
  const std::uint64_t flags = input.modifiers & modifierFlag::all;
  switch (input.action) {
    case RemoteInput::Action::move: {
      lastPoint_ = map(input.x, input.y);
      std::optional<PointerButton> dragging;
      for (const int button : {0, 1, 2}) {
        if (buttons_.contains(button)) {
          dragging = pointerButton(button);
          break;
        }
      }
      events_->movePointer(lastPoint_.x, lastPoint_.y, dragging, flags);
      break;
    }
    case RemoteInput::Action::down:
      pressButton(input, true, flags);
      break;
    case RemoteInput::Action::up:
      pressButton(input, false, flags);
      break;
    case RemoteInput::Action::scroll:
      events_->scroll(scrollDelta(input.y), scrollDelta(input.x), flags);
      break;
    case RemoteInput::Action::keyDown: {
      const bool repeat = !keys_.insert(input.key).second;
      events_->pressKey(input.key, true, repeat, flags);
      break;
    }
    case RemoteInput::Action::keyUp:
      keys_.erase(input.key);
      events_->pressKey(input.key, false, false, flags);
      break;
    case RemoteInput::Action::releaseAll:
      break;
  }
}

void PlatformInputInjector::releaseAll() {
  for (const auto key : keys_) events_->pressKey(key, false, false, 0);
  for (const int button : buttons_) {
    events_->pressButton(pointerButton(button), false, lastPoint_.x, lastPoint_.y, 0, 0);
  }
  keys_.clear();
  buttons_.clear();
}

std::optional<Rect> PlatformInputInjector::displayBounds() {
  const auto now = clock_->monotonicNanos();
  if (!boundsReadAt_ || now - *boundsReadAt_ >= boundsLifetimeNanos) {
    bounds_ = displays_->bounds(display_);
    boundsReadAt_ = now;
  }
  return bounds_;
}

PlatformInputInjector::Point PlatformInputInjector::map(double x, double y) {
  const auto bounds = displayBounds();
  // A display that has gone away leaves the pointer where it was rather than at the origin.
  if (!bounds) return lastPoint_;
  const double w = std::max(bounds->size.width - 1, 0.0);
  const double h = std::max(bounds->size.height - 1, 0.0);
  return {bounds->origin.x + std::clamp(x, 0.0, 1.0) * w,
          bounds->origin.y + std::clamp(y, 0.0, 1.0) * h};
}

std::int64_t PlatformInputInjector::countClick(Point point) {
  const std::uint64_t now = clock_->monotonicNanos();
  const bool quick = now - lastClickTime_ < clickIntervalNanos;
  const bool near =
      std::hypot(point.x - lastClickPoint_.x, point.y - lastClickPoint_.y) < clickDistance;
  clickCount_ = quick && near ? std::min(clickCount_ + 1, maximumClickCount) : 1;
  lastClickTime_ = now;
  lastClickPoint_ = point;
  return clickCount_;
}

void PlatformInputInjector::pressButton(const RemoteInput& input, bool down, std::uint64_t flags) {
  const int button = static_cast<int>(input.button);
  if (down) {
    buttons_.insert(button);
  } else {
    buttons_.erase(button);
  }
  lastPoint_ = map(input.x, input.y);
  std::int64_t clickState = 1;
  if (button == 0) clickState = down ? countClick(lastPoint_) : clickCount_;
  events_->pressButton(pointerButton(button), down, lastPoint_.x, lastPoint_.y, clickState, flags);
}

}  // namespace orvel
