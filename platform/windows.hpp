#pragma once
// The desktop's top-level application windows: listed front to back, raised, moved and resized.
// A window's id is the platform's own number for it, valid while the window exists; frames are
// the outer frame (decorations included) in global display points.
// Contract: every operation may be called from any thread. list and frame answer from the desktop
// as it is now; setFrame and raise only ask, and never wait for the window manager: they are
// carried out in order on the platform's own thread. Operations on a window that has gone do
// nothing and report failure. A desktop without a window manager lists no windows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace orvel {

using WindowId = std::uint64_t;

// One ordinary application window (no docks, panels, menus or desktop backgrounds).
struct ApplicationWindow {
  WindowId id = 0;
  std::string title;         // valid UTF-8, empty when the window has none
  std::int64_t process = 0;  // the owning process, 0 when unknown
  std::string application;   // a readable name of the owner, empty when unknown
  Rect frame;
  bool minimized = false;
  friend bool operator==(const ApplicationWindow&, const ApplicationWindow&) = default;
};

class Windows {
 public:
  virtual ~Windows() = default;
  // Front to back.
  virtual std::vector<ApplicationWindow> list() = 0;
  // The window's current outer frame; nothing when it has gone.
  virtual std::optional<Rect> frame(WindowId window) = 0;
  // The frame a window came to rest at, nothing when it has gone.
  using Settled = std::function<void(std::optional<Rect>)>;

  // Asks for a new outer frame and returns at once. settled, when set, is called once the
  // desktop has applied or refused it (a bounded wait), from the platform's own thread or at once
  // from the caller's. False when the request could not be made; settled is then not called.
  virtual bool setFrame(WindowId window, const Rect& frame, Settled settled) = 0;
  // Un-minimises the window, brings it to the front and gives it the focus, after the frames
  // asked for before; false when the request could not be made.
  virtual bool raise(WindowId window) = 0;
};

}  // namespace orvel
