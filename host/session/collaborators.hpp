#pragma once
// What the session controller calls on its collaborators, and nothing more: the input
// injector, the window list and window layout lease, the display leases and the virtual
// display. Each later implementation (X11 or fake backed) provides exactly these operations.
// Threading: every operation is called on the main executor.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/desktop_window.hpp"
#include "core/protocol/remote_input.hpp"
#include "platform/geometry.hpp"
#include "platform/virtual_displays.hpp"

namespace orvel {

class InputInjector {
 public:
  virtual ~InputInjector() = default;
  // Injects one event; reports nothing.
  virtual void handle(const RemoteInput& input) = 0;
  // Releases every held key and button and forgets them.
  virtual void releaseAll() = 0;
  // The display onto which normalised pointer positions map.
  virtual DisplayId display() const = 0;
  virtual void setDisplay(DisplayId display) = 0;
};

class RemoteWindows {
 public:
  virtual ~RemoteWindows() = default;
  // Lists the windows and remembers each listed id for bring.
  virtual std::vector<DesktopWindow> list() = 0;
  // Raises the window listed under id on display.
  virtual void bring(const std::string& id, DisplayId display) = 0;
  // Forgets every listed id (at session end).
  virtual void reset() = 0;
};

class WindowLayoutLease {
 public:
  virtual ~WindowLayoutLease() = default;
  // Remembers the windows on the display whose bounds are source.
  virtual void record(const Rect& source) = 0;
  // Moves the recorded windows proportionally into target; true when one landed inside.
  virtual bool fit(const Rect& target) = 0;
  virtual void restore() = 0;
};

class DisplayModeLease {
 public:
  virtual ~DisplayModeLease() = default;
  // Switches display to the supported mode closest to width × height; a one-line status.
  virtual std::string apply(DisplayId display, std::int64_t width, std::int64_t height) = 0;
  virtual void restore() = 0;
};

class DesktopArrangementLease {
 public:
  virtual ~DesktopArrangementLease() = default;
  // Makes display the one at the origin; true on success.
  virtual bool apply(DisplayId display) = 0;
  virtual void restore() = 0;
};

class MonitorMirrorLease {
 public:
  virtual ~MonitorMirrorLease() = default;
  // Makes display mirror master; true when verified.
  virtual bool apply(DisplayId display, DisplayId master) = 0;
  virtual std::string lastResult() const = 0;
  virtual void restore() = 0;
};

// The controller's set, created with it and living as long as it.
struct SessionCollaborators {
  std::shared_ptr<InputInjector> injector;
  std::shared_ptr<RemoteWindows> remoteWindows;
  std::shared_ptr<WindowLayoutLease> windowLease;
  std::shared_ptr<DisplayModeLease> displayLease;
  std::shared_ptr<DesktopArrangementLease> arrangementLease;
  std::shared_ptr<MonitorMirrorLease> mirrorLease;
  std::shared_ptr<VirtualDisplays> virtualDisplays;
};

}  // namespace orvel
