#include "platform/fake/fake_windows.hpp"

#include <algorithm>
#include <sstream>

namespace orvel {

void FakeWindows::setWindows(std::vector<ApplicationWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void FakeWindows::move(WindowId window, const Rect& frame) {
  std::lock_guard lock(mutex_);
  if (auto* found = find(window)) found->frame = frame;
}

void FakeWindows::close(WindowId window) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const ApplicationWindow& w) { return w.id == window; });
}

void FakeWindows::onSetFrame(std::function<std::optional<Rect>(WindowId, const Rect&)> apply) {
  std::lock_guard lock(mutex_);
  apply_ = std::move(apply);
}

std::optional<ApplicationWindow> FakeWindows::window(WindowId window) const {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const ApplicationWindow& w) { return w.id == window; });
  if (it == windows_.end()) return std::nullopt;
  return *it;
}

std::vector<std::string> FakeWindows::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

std::vector<ApplicationWindow> FakeWindows::list() {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::optional<Rect> FakeWindows::frame(WindowId window) {
  std::lock_guard lock(mutex_);
  if (auto* found = find(window)) return found->frame;
  return std::nullopt;
}

bool FakeWindows::setFrame(WindowId window, const Rect& frame, Settled settled) {
  {
    std::lock_guard lock(mutex_);
    std::ostringstream text;
    text << "frame " << window << ' ' << frame.minX() << ',' << frame.minY() << ' '
         << frame.size.width << 'x' << frame.size.height;
    history_.push_back(text.str());
    if (!find(window)) return false;
    if (hold_) {
      held_.push_back(
          [this, window, frame, settled = std::move(settled)] { apply(window, frame, settled); });
      return true;
    }
  }
  apply(window, frame, settled);
  return true;
}

void FakeWindows::apply(WindowId window, const Rect& frame, const Settled& settled) {
  std::function<std::optional<Rect>(WindowId, const Rect&)> desktop;
  {
    std::lock_guard lock(mutex_);
    desktop = apply_;
  }
  const std::optional<Rect> applied = desktop ? desktop(window, frame) : frame;
  std::optional<Rect> rest;
  {
    std::lock_guard lock(mutex_);
    if (auto* found = find(window)) {
      if (applied) found->frame = *applied;
      rest = found->frame;
    }
  }
  if (settled) settled(rest);
}

void FakeWindows::holdFrames(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

std::size_t FakeWindows::settleHeldFrames() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (auto& settle : held) settle();
  return held.size();
}

bool FakeWindows::raise(WindowId window) {
  std::lock_guard lock(mutex_);
  history_.push_back("raise " + std::to_string(window));
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const ApplicationWindow& w) { return w.id == window; });
  if (it == windows_.end()) return false;
  it->minimized = false;
  std::rotate(windows_.begin(), it, it + 1);
  return true;
}

ApplicationWindow* FakeWindows::find(WindowId window) {
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const ApplicationWindow& w) { return w.id == window; });
  return it == windows_.end() ? nullptr : &*it;
}

void FakeWindows::forgetHistory() {
  std::lock_guard lock(mutex_);
  history_.clear();
}

}  // namespace orvel
