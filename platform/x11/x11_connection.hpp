#pragma once
// One Xlib connection with the extensions found when it was opened. A lost server never ends
// the process: the connection only reports itself lost. Protocol errors are recorded by an
// X11ErrorTrap instead of ending the process.
// Not thread-safe: one user at a time (owners confine it to a thread or guard it with a mutex).
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvel {

class X11Connection {
 public:
  struct Extensions {
    bool shm = false;
    bool shmPixmaps = false;
    bool damage = false;
    int damageEvent = 0;
    bool fixes = false;
    int fixesEvent = 0;
    bool xtest = false;
    bool randr = false;
    int randrEvent = 0;
    int randrMinor = 0;  // RandR 1.x
    bool screenSaver = false;
    bool dpms = false;
  };

  // name: an X display name (":0"), or the DISPLAY variable when absent.
  static std::variant<std::unique_ptr<X11Connection>, std::string> open(
      const std::optional<std::string>& name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  const Extensions& extensions() const { return extensions_; }
  const std::string& name() const { return name_; }
  // True once the server has gone away; every later request fails at once.
  bool lost() const { return lost_.load(); }
  // "Lost the connection to X display :N".
  std::string lostText() const;
  // Takes the first event that matches, waiting for one at most patience; events that do not
  // match stay queued. False when none came in time or the server is gone.
  bool waitForEvent(XEvent& event, const std::function<bool(const XEvent&)>& matches,
                    std::chrono::milliseconds patience);

 private:
  X11Connection(Display* display, std::string name);
  static void onIoErrorExit(Display* display, void* self);

  Display* display_;
  Window root_;
  std::string name_;
  Extensions extensions_;
  std::atomic<bool> lost_{false};
};

// Records the protocol errors raised on this thread while it lives (innermost trap wins).
class X11ErrorTrap {
 public:
  X11ErrorTrap();
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits until the server has handled every request so far; the first error code, or 0.
  int sync(Display* display);
  int firstError() const { return firstError_; }
  void record(int code);

 private:
  X11ErrorTrap* outer_;
  int firstError_ = 0;
};

}  // namespace orvel
