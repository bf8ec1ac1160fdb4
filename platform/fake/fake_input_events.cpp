#include "platform/fake/fake_input_events.hpp"

#include <utility>

namespace orvel {

std::ostream& operator<<(std::ostream& out, const PostedEvent& event) {
  static constexpr const char* kinds[] = {"move", "button", "scroll", "key"};
  static constexpr const char* buttons[] = {"left", "right", "other"};
  out << kinds[static_cast<int>(event.kind)];
  if (event.button) out << ' ' << buttons[static_cast<int>(*event.button)];
  out << (event.down ? " down" : " up") << " at " << event.x << ',' << event.y << " click "
      << event.clickState << " scroll " << event.deltaY << ',' << event.deltaX << " key "
      << event.key << (event.autorepeat ? " repeat" : "") << " flags 0x" << std::hex << event.flags
      << std::dec;
  return out;
}

void FakeInputEvents::movePointer(double x, double y, std::optional<PointerButton> dragging,
                                  std::uint64_t flags) {
  PostedEvent event;
  event.kind = PostedEvent::Kind::move;
  event.button = dragging;
  event.x = x;
  event.y = y;
  event.flags = flags;
  record(event);
}

void FakeInputEvents::pressButton(PointerButton button, bool down, double x, double y,
                                  std::int64_t clickState, std::uint64_t flags) {
  PostedEvent event;
  event.kind = PostedEvent::Kind::button;
  event.button = button;
  event.down = down;
  event.x = x;
  event.y = y;
  event.clickState = clickState;
  event.flags = flags;
  record(event);
}

void FakeInputEvents::scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) {
  PostedEvent event;
  event.kind = PostedEvent::Kind::scroll;
  event.deltaY = deltaY;
  event.deltaX = deltaX;
  event.flags = flags;
  record(event);
}

void FakeInputEvents::pressKey(std::uint16_t macKeyCode, bool down, bool autorepeat,
                               std::uint64_t flags) {
  PostedEvent event;
  event.kind = PostedEvent::Kind::key;
  event.key = macKeyCode;
  event.down = down;
  event.autorepeat = autorepeat;
  event.flags = flags;
  record(event);
}

std::vector<PostedEvent> FakeInputEvents::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<PostedEvent> FakeInputEvents::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(posted_, {});
}

void FakeInputEvents::record(PostedEvent event) {
  std::lock_guard lock(mutex_);
  posted_.push_back(event);
}

void FakeInputEvents::forgetHistory() {
  std::lock_guard lock(mutex_);
  posted_.clear();
}

}  // namespace orvel
