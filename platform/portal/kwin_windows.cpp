#include "platform/portal/kwin_windows.hpp"

#include <chrono>
#include <thread>

namespace orvel {

KWinWindows::KWinWindows(std::unique_ptr<KWinScripts> scripts) : scripts_(std::move(scripts)) {}

KWinWindows::~KWinWindows() {
  // A move under way finishes (each script's wait is bounded); waiting ones are dropped.
  moves_.stop();
}

std::optional<std::vector<ApplicationWindow>> KWinWindows::listed() {
  const auto answer = scripts_->run(kwin_window_scripts::listScript());
  if (!answer) return std::nullopt;
  auto found = kwin_window_scripts::readList(*answer);
  std::vector<ApplicationWindow> windows;
  windows.reserve(found.size());
  std::lock_guard lock(mutex_);
  std::map<Uuid, WindowId> ids;
  std::map<WindowId, Uuid> keys;
  for (auto& entry : found) {
    const auto known = ids_.find(entry.key);
    entry.window.id = known != ids_.end() ? known->second : ++lastId_;
    ids.emplace(entry.key, entry.window.id);
    keys.emplace(entry.window.id, entry.key);
    windows.push_back(std::move(entry.window));
  }
  ids_ = std::move(ids);
  keys_ = std::move(keys);
  return windows;
}

std::vector<ApplicationWindow> KWinWindows::list() {
  return listed().value_or(std::vector<ApplicationWindow>{});
}

std::optional<Rect> KWinWindows::frame(WindowId window) {
  const auto windows = listed();
  if (!windows) return std::nullopt;
  for (const auto& listedWindow : *windows) {
    if (listedWindow.id == window) return listedWindow.frame;
  }
  return std::nullopt;
}

std::optional<Uuid> KWinWindows::keyOf(WindowId window) {
  std::lock_guard lock(mutex_);
  const auto found = keys_.find(window);
  if (found == keys_.end()) return std::nullopt;
  return found->second;
}

bool KWinWindows::setFrame(WindowId window, const Rect& wanted, Settled settled) {
  // The window must still be there, and the frame one a script can carry.
  if (!frame(window)) return false;
  const auto key = keyOf(window);
  if (!key) return false;
  auto script = kwin_window_scripts::moveScript(*key, wanted);
  if (!script) return false;
  return moves_.post(
      [this, window, script = std::move(*script), wanted, settled = std::move(settled)] {
        const auto rest = place(window, script, wanted);
        if (settled) settled(rest);
      });
}

std::optional<Rect> KWinWindows::place(WindowId window, const std::string& script,
                                       const Rect& wanted) {
  if (scripts_->run(script) != "moved") return frame(window);
  // KWin asks the window for its new size; the frame changes once the window has drawn it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMilliseconds);
  for (;;) {
    const auto now = frame(window);
    if (!now || DesktopGeometry::isNear(*now, wanted, 1) ||
        std::chrono::steady_clock::now() >= deadline)
      return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool KWinWindows::raise(WindowId window) {
  if (!frame(window)) return false;
  const auto key = keyOf(window);
  if (!key) return false;
  return moves_.post(
      [this, script = kwin_window_scripts::raiseScript(*key)] { scripts_->run(script); });
}

}  // namespace orvel
