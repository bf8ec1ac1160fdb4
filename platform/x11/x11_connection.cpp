#include "platform/x11/x11_connection.hpp"

#include <unistd.h>

#include <mutex>
#include <vector>

#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <poll.h>

#include <cstdlib>
#include <mutex>

namespace orvel {

namespace {

thread_local X11ErrorTrap* currentTrap = nullptr;

int recordError(Display*, XErrorEvent* event) {
  if (currentTrap) currentTrap->record(event->error_code);
  return 0;  // errors outside a trap are ignored rather than ending the process
}

int quietIoError(Display*) {
  return 0;
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(recordError);
    XSetIOErrorHandler(quietIoError);
  });
}

}  // namespace

X11ErrorTrap::X11ErrorTrap() : outer_(currentTrap) {
  currentTrap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
  currentTrap = outer_;
}

int X11ErrorTrap::sync(Display* display) {
  XSync(display, False);
  return firstError_;
}

void X11ErrorTrap::record(int code) {
  if (firstError_ == 0) firstError_ = code;
}

std::variant<std::unique_ptr<X11Connection>, std::string> X11Connection::open(
    const std::optional<std::string>& name) {
  installHandlers();
  const char* env = std::getenv("DISPLAY");
  const std::string shown = name ? *name : (env ? env : "");
  if (shown.empty()) return std::string("Cannot open X display: DISPLAY is not set");
  Display* display = XOpenDisplay(shown.c_str());
  if (!display) return "Cannot open X display " + shown + ": the server refused or is not running";
  return std::unique_ptr<X11Connection>(new X11Connection(display, shown));
}

X11Connection::X11Connection(Display* display, std::string name)
    : display_(display), root_(DefaultRootWindow(display)), name_(std::move(name)) {
  XSetIOErrorExitHandler(display_, &X11Connection::onIoErrorExit, this);
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  extensions_.shm = XShmQueryVersion(display_, &major, &minor, &pixmaps);
  extensions_.shmPixmaps = extensions_.shm && pixmaps;
  extensions_.damage = XDamageQueryExtension(display_, &extensions_.damageEvent, &error);
  extensions_.fixes = XFixesQueryExtension(display_, &extensions_.fixesEvent, &error);
  if (extensions_.fixes) {
    // XFIXES answers only clients that announced the version they speak.
    major = 5;
    minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
  }
  extensions_.xtest = XTestQueryExtension(display_, &event, &error, &major, &minor);
  extensions_.randr = XRRQueryExtension(display_, &extensions_.randrEvent, &error) &&
                      XRRQueryVersion(display_, &major, &minor) && major == 1 && minor >= 2;
  extensions_.randrMinor = extensions_.randr ? minor : 0;
  extensions_.screenSaver = XScreenSaverQueryExtension(display_, &event, &error);
  extensions_.dpms = DPMSQueryExtension(display_, &event, &error) && DPMSCapable(display_);
}

X11Connection::~X11Connection() {
  if (!lost()) {
    XCloseDisplay(display_);
    return;
  }
  // A thread that met the lost server may have left Xlib's lock on this display held, and
  // XCloseDisplay would then wait forever (seen when the server ends before the host). Close
  // the socket and park the dead display where it stays reachable.
  static std::mutex parkedLock;
  static std::vector<Display*> parked;
  ::close(ConnectionNumber(display_));
  std::lock_guard lock(parkedLock);
  parked.push_back(display_);
}

std::string X11Connection::lostText() const {
  return "Lost the connection to X display " + name_;
}

bool X11Connection::waitForEvent(XEvent& event, const std::function<bool(const XEvent&)>& matches,
                                 std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const auto predicate = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
    return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(argument))(*candidate)
               ? True
               : False;
  };
  auto* argument =
      reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&matches));
  for (;;) {
    if (lost()) return false;
    // Looks through the queue and whatever the socket already holds.
    if (XCheckIfEvent(display_, &event, predicate, argument)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

void X11Connection::onIoErrorExit(Display*, void* self) {
  // Returning instead of exiting leaves the Display marked dead: later calls fail at once.
  static_cast<X11Connection*>(self)->lost_ = true;
}

}  // namespace orvel
