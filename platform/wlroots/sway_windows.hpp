#pragma once
// Application windows on sway through its IPC: the window tree for the list and the frames,
// "[con_id=N] focus" to raise (which also brings a window back from the scratchpad), and
// "resize set" with "move position" to place a floating window. Tiled windows get their place
// from the layout and cannot be placed: setFrame refuses them. Without sway nothing is listed.
// Moves and raises run in order on a thread of their own with an IPC connection of its own.
// Thread-safe: each SwayIpc serialises its own requests.
#include <memory>

#include "core/runtime/request_thread.hpp"
#include "platform/windows.hpp"
#include "platform/wlroots/sway_ipc.hpp"
#include "platform/wlroots/sway_tree.hpp"

namespace orvel {

class SwayWindows final : public Windows {
 public:
  // How long a move waits for the window to draw itself at its new size.
  static constexpr int settleMilliseconds = 500;
  // Moves and raises beyond this many waiting are refused.
  static constexpr std::size_t maximumWaitingRequests = 64;

  // callers answers list, frame and the checks before a request; mover places and raises.
  SwayWindows(std::unique_ptr<SwayIpc> callers, std::unique_ptr<SwayIpc> mover);
  ~SwayWindows() override;

  std::vector<ApplicationWindow> list() override;
  std::optional<Rect> frame(WindowId window) override;
  bool setFrame(WindowId window, const Rect& frame, Settled settled) override;
  bool raise(WindowId window) override;

 private:
  // On the moving thread.
  std::optional<Rect> place(WindowId window, const Rect& wanted);
  // The window once it has drawn the size sway asked of it, or as it is when that takes too long.
  std::optional<sway_tree::View> settledView(WindowId window);

  const std::unique_ptr<SwayIpc> callers_;
  const std::unique_ptr<SwayIpc> mover_;
  RequestThread moves_{"orvel.windows", maximumWaitingRequests};
};

}  // namespace orvel
