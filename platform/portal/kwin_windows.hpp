#pragma once
// Application windows on KDE Plasma through KWin's scripting: a script lists the windows (front
// to back by KWin's stacking order) and another sets a window's frame or activates it. KWin
// names a window by a UUID; each gets a WindowId number here for as long as lists show it.
// Moves and raises run in order on a thread of their own; a move is settled once the window has
// drawn itself at the frame asked for, or when settleMilliseconds have passed.
// Thread-safe: one mutex for the ids, never held while a script runs.
#include <map>
#include <memory>
#include <mutex>

#include "core/runtime/request_thread.hpp"
#include "core/runtime/uuid.hpp"
#include "platform/portal/kwin_scripts.hpp"
#include "platform/portal/kwin_window_scripts.hpp"
#include "platform/windows.hpp"

namespace orvel {

class KWinWindows final : public Windows {
 public:
  // How long a move waits for the window to draw itself at its new frame.
  static constexpr int settleMilliseconds = 500;
  // Moves and raises beyond this many waiting are refused.
  static constexpr std::size_t maximumWaitingRequests = 64;

  explicit KWinWindows(std::unique_ptr<KWinScripts> scripts);
  ~KWinWindows() override;

  std::vector<ApplicationWindow> list() override;
  std::optional<Rect> frame(WindowId window) override;
  bool setFrame(WindowId window, const Rect& frame, Settled settled) override;
  bool raise(WindowId window) override;

 private:
  // The listed windows with their ids; ids of windows no longer listed are forgotten. Nothing
  // when KWin did not answer.
  std::optional<std::vector<ApplicationWindow>> listed();
  // KWin's id of a listed window.
  std::optional<Uuid> keyOf(WindowId window);
  // On the moving thread: the frame the window came to rest at, nothing when it has gone.
  std::optional<Rect> place(WindowId window, const std::string& script, const Rect& wanted);

  const std::unique_ptr<KWinScripts> scripts_;
  std::mutex mutex_;
  std::map<Uuid, WindowId> ids_;
  std::map<WindowId, Uuid> keys_;
  WindowId lastId_ = 0;
  RequestThread moves_{"orvel.windows", maximumWaitingRequests};
};

}  // namespace orvel
