#pragma once
// Application windows through the window manager's EWMH hints: the managed clients in stacking
// order, titles from _NET_WM_NAME or WM_NAME (repaired into valid UTF-8), the owning process from
// _NET_WM_PID, frames from the client's geometry and _NET_FRAME_EXTENTS; moves through
// _NET_MOVERESIZE_WINDOW and raising through _NET_ACTIVE_WINDOW, so the window manager stays in
// charge. Without a window manager nothing is listed.
// Moves and raises run in order on a thread of their own with a connection of their own, which
// alone waits for the window manager to apply a frame.
// Thread-safe: one mutex around the callers' connection; the other is the thread's alone.
#include <memory>
#include <mutex>

#include "core/runtime/request_thread.hpp"
#include "platform/windows.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

class X11Windows final : public Windows {
 public:
  // How long a move waits for the window manager to apply a frame.
  static constexpr int settleMilliseconds = 250;
  // Moves and raises beyond this many waiting are refused.
  static constexpr std::size_t maximumWaitingRequests = 64;

  // connection serves the callers; mover the thread that moves and raises.
  X11Windows(std::unique_ptr<X11Connection> connection, std::unique_ptr<X11Connection> mover);
  ~X11Windows() override;

  std::vector<ApplicationWindow> list() override;
  std::optional<Rect> frame(WindowId window) override;
  bool setFrame(WindowId window, const Rect& frame, Settled settled) override;
  bool raise(WindowId window) override;

 private:
  struct Atoms;
  // The window manager's decoration around the client, and the client's own X border.
  struct Extents {
    long left = 0, right = 0, top = 0, bottom = 0;
    long border = 0;
  };

  // The window manager's supported hints; empty when none runs.
  std::vector<unsigned long> supported(X11Connection& c);
  std::optional<Rect> frameOf(X11Connection& c, Window window, Extents* extents = nullptr);
  std::string titleLocked(Window window);
  std::string applicationLocked(Window window, std::int64_t process);
  void sendToRoot(X11Connection& c, Window window, Atom type, const long (&data)[5]);
  static void drain(X11Connection& c);
  // True when the window exists, asked on the callers' connection.
  bool exists(Window window);
  // On the moving thread.
  std::optional<Rect> move(Window window, const Rect& wanted);
  void raiseNow(Window window);

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  const std::unique_ptr<X11Connection> mover_;
  const std::unique_ptr<Atoms> atoms_;
  RequestThread moves_{"orvel.windows", maximumWaitingRequests};
};

}  // namespace orvel
