#pragma once
// Application windows through the window manager's EWMH hints: the managed clients in stacking
// order, titles from _NET_WM_NAME or WM_NAME (repaired into valid UTF-8), the owning process from
// _NET_WM_PID, frames from the client's geometry and _NET_FRAME_EXTENTS; moves through
// _NET_MOVERESIZE_WINDOW and raising through _NET_ACTIVE_WINDOW, so the window manager stays in
// charge. Without a window manager nothing is listed.
// Thread-safe: one mutex around the object's own connection.
#include <memory>
#include <mutex>

#include "platform/windows.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

class X11Windows final : public Windows {
 public:
  // How long setFrame waits for the window manager to apply a frame.
  static constexpr int settleMilliseconds = 250;

  explicit X11Windows(std::unique_ptr<X11Connection> connection);
  ~X11Windows() override;

  std::vector<ApplicationWindow> list() override;
  std::optional<Rect> frame(WindowId window) override;
  bool setFrame(WindowId window, const Rect& frame) override;
  bool raise(WindowId window) override;

 private:
  struct Atoms;
  // The window manager's decoration around the client, and the client's own X border.
  struct Extents {
    long left = 0, right = 0, top = 0, bottom = 0;
    long border = 0;
  };

  bool usable() const;
  // The window manager's supported hints; empty when none runs.
  std::vector<unsigned long> supportedLocked();
  std::optional<Rect> frameLocked(Window window, Extents* extents = nullptr);
  std::string titleLocked(Window window);
  std::string applicationLocked(Window window, std::int64_t process);
  void sendToRootLocked(Window window, Atom type, const long (&data)[5]);
  void drainLocked();

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  const std::unique_ptr<Atoms> atoms_;
};

}  // namespace orvel
