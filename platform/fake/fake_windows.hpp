#pragma once
// In-memory windows for tests: a front-to-back list that raise reorders and setFrame moves,
// with a hook for what the desktop makes of a requested frame, and a history of requests. A frame
// asked for settles at once.
// Thread-safe: one mutex, never held while calling out.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows.hpp"

namespace orvel {

class FakeWindows final : public Windows {
 public:
  void forgetHistory();
  // Front to back.
  void setWindows(std::vector<ApplicationWindow> windows);
  // What the user or the desktop does on its own: a window moves, or goes.
  void move(WindowId window, const Rect& frame);
  void close(WindowId window);
  // The frame the desktop really gives a window asked for requested (a minimum size, a screen
  // edge); nothing refuses the request. Unset, every request is applied as asked.
  void onSetFrame(std::function<std::optional<Rect>(WindowId, const Rect&)> apply);
  // Frames asked for from now on wait for settleHeldFrames (false settles them at once again).
  void holdFrames(bool hold);
  // Applies and settles the held frames, in order; how many there were.
  std::size_t settleHeldFrames();
  std::optional<ApplicationWindow> window(WindowId window) const;
  // Every request, as text: "frame 7 20,40 1400x800", "raise 7".
  std::vector<std::string> history() const;

  std::vector<ApplicationWindow> list() override;
  std::optional<Rect> frame(WindowId window) override;
  bool setFrame(WindowId window, const Rect& frame, Settled settled) override;
  bool raise(WindowId window) override;

 private:
  ApplicationWindow* find(WindowId window);
  void apply(WindowId window, const Rect& frame, const Settled& settled);

  mutable std::mutex mutex_;
  std::vector<ApplicationWindow> windows_;
  std::function<std::optional<Rect>(WindowId, const Rect&)> apply_;
  std::vector<std::string> history_;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace orvel
