#pragma once
// Test helper: openbox managing a private Xvfb, stopped by its PID. Openbox sets its EWMH
// check window before it manages new windows (one mapped in between stays unmapped for good), so
// readiness is proven by a request its event loop answers: _NET_REQUEST_FRAME_EXTENTS.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"

namespace orvel::testing {

class WindowManager {
 public:
  explicit WindowManager(const std::string& display)
      : display_(display),
        process_(std::make_unique<ChildProcess>(
            "openbox", std::vector<std::string>{"--sm-disable"},
            std::map<std::string, std::string>{{"DISPLAY", display}})) {
    if (!answers()) throw std::runtime_error("openbox did not start on " + display);
  }

  // True once openbox's event loop has answered a request sent now, so that everything sent
  // before it has been handled (and no server grab of its own is pending).
  bool answers() const {
    Display* x = XOpenDisplay(display_.c_str());
    if (!x) throw std::runtime_error("cannot open " + display_);
    const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    const Atom request = XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
    const bool answered = waitUntil(
        [&] {
          XEvent event{};
          event.xclient.type = ClientMessage;
          event.xclient.window = probe;
          event.xclient.message_type = request;
          event.xclient.format = 32;
          XSendEvent(x, DefaultRootWindow(x), False,
                     SubstructureRedirectMask | SubstructureNotifyMask, &event);
          XSync(x, False);
        },
        [&] {
          Atom type = 0;
          int format = 0;
          unsigned long count = 0;
          unsigned long after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(x, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                             &after, &data);
          if (data) XFree(data);
          return count == 4;
        });
    XDestroyWindow(x, probe);
    XCloseDisplay(x);
    return answered;
  }

  // SIGSTOP and SIGCONT make a window manager that does not answer for a while.
  void signal(int number) { process_->signal(number); }

 private:
  std::string display_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace orvel::testing
