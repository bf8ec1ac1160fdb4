#include "platform/x11/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include "core/runtime/graphemes.hpp"
#include "platform/x11/x11_properties.hpp"

namespace orvel {

struct X11Windows::Atoms {
  explicit Atoms(Display* x)
      : clientListStacking(XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False)),
        clientList(XInternAtom(x, "_NET_CLIENT_LIST", False)),
        supportingCheck(XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False)),
        supported(XInternAtom(x, "_NET_SUPPORTED", False)),
        name(XInternAtom(x, "_NET_WM_NAME", False)),
        utf8(XInternAtom(x, "UTF8_STRING", False)),
        pid(XInternAtom(x, "_NET_WM_PID", False)),
        type(XInternAtom(x, "_NET_WM_WINDOW_TYPE", False)),
        typeNormal(XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False)),
        typeDialog(XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False)),
        state(XInternAtom(x, "_NET_WM_STATE", False)),
        stateHidden(XInternAtom(x, "_NET_WM_STATE_HIDDEN", False)),
        stateSkipTaskbar(XInternAtom(x, "_NET_WM_STATE_SKIP_TASKBAR", False)),
        wmState(XInternAtom(x, "WM_STATE", False)),
        frameExtents(XInternAtom(x, "_NET_FRAME_EXTENTS", False)),
        moveResize(XInternAtom(x, "_NET_MOVERESIZE_WINDOW", False)),
        activeWindow(XInternAtom(x, "_NET_ACTIVE_WINDOW", False)) {}

  const Atom clientListStacking, clientList, supportingCheck, supported, name, utf8, pid, type,
      typeNormal, typeDialog, state, stateHidden, stateSkipTaskbar, wmState, frameExtents,
      moveResize, activeWindow;
};

namespace {

// EWMH: the request comes from a pager-like tool acting for the user.
constexpr long sourcePager = 2;

bool contains(const std::vector<unsigned long>& items, Atom atom) {
  return std::find(items.begin(), items.end(), atom) != items.end();
}

}  // namespace

X11Windows::X11Windows(std::unique_ptr<X11Connection> connection,
                       std::unique_ptr<X11Connection> mover)
    : connection_(std::move(connection)),
      mover_(std::move(mover)),
      atoms_(std::make_unique<Atoms>(connection_->display())) {}

X11Windows::~X11Windows() {
  // A move under way finishes (bounded) before the connection goes; waiting ones are dropped.
  moves_.stop();
}

std::vector<unsigned long> X11Windows::supported(X11Connection& c) {
  Display* x = c.display();
  const Window root = c.root();
  // A window manager proves it runs by a check window that names itself.
  const auto check = cardinalProperty(x, root, atoms_->supportingCheck, XA_WINDOW);
  if (check.empty()) return {};
  const auto self = cardinalProperty(x, check.front(), atoms_->supportingCheck, XA_WINDOW);
  if (self.empty() || self.front() != check.front()) return {};
  return cardinalProperty(x, root, atoms_->supported, XA_ATOM);
}

std::vector<ApplicationWindow> X11Windows::list() {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return {};
  Display* x = connection_->display();
  const Window root = connection_->root();
  X11ErrorTrap trap;  // clients may go while they are read
  drain(*connection_);
  if (supported(*connection_).empty()) return {};
  auto bottomToTop = cardinalProperty(x, root, atoms_->clientListStacking, XA_WINDOW);
  if (bottomToTop.empty()) bottomToTop = cardinalProperty(x, root, atoms_->clientList, XA_WINDOW);
  std::vector<ApplicationWindow> result;
  for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
    const Window client = *it;
    const auto types = cardinalProperty(x, client, atoms_->type, XA_ATOM);
    if (!types.empty() && types.front() != atoms_->typeNormal &&
        types.front() != atoms_->typeDialog) {
      continue;  // docks, panels, menus, splash screens, desktops
    }
    const auto states = cardinalProperty(x, client, atoms_->state, XA_ATOM);
    if (contains(states, atoms_->stateSkipTaskbar)) continue;
    const auto frame = frameOf(*connection_, client);
    if (!frame) continue;  // gone
    ApplicationWindow window;
    window.id = client;
    window.frame = *frame;
    const auto wmState = cardinalProperty(x, client, atoms_->wmState, atoms_->wmState);
    window.minimized = contains(states, atoms_->stateHidden) ||
                       (!wmState.empty() && wmState.front() == IconicState);
    window.title = titleLocked(client);
    if (const auto pid = cardinalProperty(x, client, atoms_->pid, XA_CARDINAL); !pid.empty()) {
      window.process = static_cast<std::int64_t>(pid.front());
    }
    window.application = applicationLocked(client, window.process);
    result.push_back(std::move(window));
  }
  return result;
}

std::optional<Rect> X11Windows::frame(WindowId window) {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return std::nullopt;
  X11ErrorTrap trap;
  return frameOf(*connection_, static_cast<Window>(window));
}

std::optional<Rect> X11Windows::frameOf(X11Connection& c, Window window, Extents* extents) {
  Display* x = c.display();
  XWindowAttributes attributes{};
  int left = 0;
  int top = 0;
  Window child = 0;
  if (!XGetWindowAttributes(x, window, &attributes) ||
      !XTranslateCoordinates(x, window, c.root(), 0, 0, &left, &top, &child)) {
    return std::nullopt;
  }
  Extents e;
  if (const auto items = cardinalProperty(x, window, atoms_->frameExtents, XA_CARDINAL);
      items.size() == 4) {
    e = {static_cast<long>(items[0]), static_cast<long>(items[1]), static_cast<long>(items[2]),
         static_cast<long>(items[3])};
  }
  // The frame's corner is outside the client's border, which window managers place (static
  // gravity) and XMoveWindow moves.
  e.border = attributes.border_width;
  if (extents) *extents = e;
  const long border = e.border;
  return Rect{
      {static_cast<double>(left - border - e.left), static_cast<double>(top - border - e.top)},
      {static_cast<double>(attributes.width + 2 * border + e.left + e.right),
       static_cast<double>(attributes.height + 2 * border + e.top + e.bottom)}};
}

std::string X11Windows::titleLocked(Window window) {
  Display* x = connection_->display();
  std::string title = textProperty(x, window, atoms_->name, atoms_->utf8);
  if (title.empty()) {
    XTextProperty property{};
    if (XGetWMName(x, window, &property) && property.value) {
      const std::string_view raw(reinterpret_cast<const char*>(property.value), property.nitems);
      if (property.encoding == XA_STRING) {
        title = utf8FromLatin1(raw);
      } else if (property.encoding == atoms_->utf8) {
        title = raw;
      } else {
        // Compound text and the like, through Xlib's converters.
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(x, &property, &list, &count) >= Success && list) {
          if (count > 0 && list[0]) title = list[0];
          XFreeStringList(list);
        }
      }
    }
    if (property.value) XFree(property.value);
  }
  // Titles are set by any client in any bytes; what leaves here is always valid UTF-8.
  return repairedUtf8(title);
}

std::string X11Windows::applicationLocked(Window window, std::int64_t process) {
  std::string name;
  XClassHint hint{};
  if (XGetClassHint(connection_->display(), window, &hint)) {
    if (hint.res_class) name = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (name.empty() && process > 0) {
    std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
    std::getline(comm, name);
  }
  return repairedUtf8(name);
}

void X11Windows::sendToRoot(X11Connection& c, Window window, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  std::copy(std::begin(data), std::end(data), event.xclient.data.l);
  XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
}

void X11Windows::drain(X11Connection& c) {
  Display* x = c.display();
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
  }
}

bool X11Windows::exists(Window window) {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return false;
  X11ErrorTrap trap;
  XWindowAttributes attributes{};
  return XGetWindowAttributes(connection_->display(), window, &attributes) != 0;
}

bool X11Windows::setFrame(WindowId id, const Rect& wanted, Settled settled) {
  const auto window = static_cast<Window>(id);
  if (!exists(window)) return false;
  return moves_.post([this, window, wanted, settled = std::move(settled)] {
    const auto rest = move(window, wanted);
    if (settled) settled(rest);
  });
}

std::optional<Rect> X11Windows::move(Window window, const Rect& wanted) {
  X11Connection& c = *mover_;
  if (c.lost()) return std::nullopt;
  Display* x = c.display();
  X11ErrorTrap trap;
  Extents extents;
  const auto before = frameOf(c, window, &extents);
  if (!before || DesktopGeometry::isNear(*before, wanted, 1)) return before;
  // The client's place (its border's corner) and inner size in the wanted frame, whole pixels.
  const long clientX = std::lround(wanted.minX()) + extents.left;
  const long clientY = std::lround(wanted.minY()) + extents.top;
  const long width = std::max(
      1L, std::lround(wanted.size.width) - extents.left - extents.right - 2 * extents.border);
  const long height = std::max(
      1L, std::lround(wanted.size.height) - extents.top - extents.bottom - 2 * extents.border);
  // Hear the window manager's (synthetic) ConfigureNotify instead of only polling.
  XSelectInput(x, window, StructureNotifyMask);
  if (contains(supported(c), atoms_->moveResize)) {
    // North-west gravity: x and y place the frame's corner. (Static gravity would place the
    // client, but managers count the border it had before they took it, which is unknown here.)
    const long flags = NorthWestGravity | (0xF << 8) | (sourcePager << 12);
    sendToRoot(c, window, atoms_->moveResize,
               {flags, std::lround(wanted.minX()), std::lround(wanted.minY()), width, height});
  } else {
    XMoveResizeWindow(x, window, static_cast<int>(clientX), static_cast<int>(clientY),
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  if (trap.sync(x) != 0) return frameOf(c, window);
  // The window manager applies it in its own time: wait, bounded, until the frame is there.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMilliseconds);
  std::optional<Rect> now;
  for (;;) {
    drain(c);
    now = frameOf(c, window);
    if (!now || DesktopGeometry::isNear(*now, wanted, 1)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;  // refused or adjusted
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 10)));
  }
  XSelectInput(x, window, NoEventMask);
  drain(c);
  return now;
}

bool X11Windows::raise(WindowId id) {
  const auto window = static_cast<Window>(id);
  if (!exists(window)) return false;
  return moves_.post([this, window] { raiseNow(window); });
}

void X11Windows::raiseNow(Window window) {
  X11Connection& c = *mover_;
  if (c.lost()) return;
  Display* x = c.display();
  X11ErrorTrap trap;
  // Mapping an iconic client asks the window manager to restore it.
  XMapWindow(x, window);
  if (contains(supported(c), atoms_->activeWindow)) {
    sendToRoot(c, window, atoms_->activeWindow, {sourcePager, CurrentTime, 0, 0, 0});
  } else {
    XRaiseWindow(x, window);
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
  }
  trap.sync(x);
}

}  // namespace orvel
