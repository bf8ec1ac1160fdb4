#include "platform/x11/x11_displays.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/x11/randr_layout.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_properties.hpp"

namespace orvel {

namespace {

DisplayMode toDisplayMode(const RandrMode& mode) {
  DisplayMode result;
  result.width = result.pixelWidth = static_cast<int>(mode.width);
  result.height = result.pixelHeight = static_cast<int>(mode.height);
  result.ioDisplayModeID = static_cast<std::int32_t>(mode.id);
  result.refreshRate = mode.refresh;
  return result;
}

bool sideways(Rotation rotation) {
  return rotation & (RR_Rotate_90 | RR_Rotate_270);
}

// One CRTC as a transaction wants it.
struct CrtcState {
  int x = 0;
  int y = 0;
  RRMode mode = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> outputs;
  unsigned width = 0;
  unsigned height = 0;
  bool operator==(const CrtcState& o) const {
    return x == o.x && y == o.y && mode == o.mode && rotation == o.rotation && outputs == o.outputs;
  }
};

CrtcState stateOf(const RandrCrtc& crtc) {
  return {crtc.x, crtc.y, crtc.mode, crtc.rotation, crtc.outputs, crtc.width, crtc.height};
}

// A monitor no output drives (a virtual display) changes only its place and its primary flag.
bool samePlace(const RandrMonitor& a, const RandrMonitor& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.primary == b.primary;
}

// The display a transaction puts at 0,0 becomes the main one, as the origin decides it on
// other desktops; the current main display wins when several are asked there (mirrors).
std::optional<DisplayId> wantedMain(const std::map<DisplayId, X11Displays::Change>& changes,
                                    DisplayId currentMain) {
  std::optional<DisplayId> wanted;
  for (const auto& [display, change] : changes) {
    if (change.origin != std::pair{0, 0}) continue;
    if (display == currentMain) return display;
    if (!wanted) wanted = display;
  }
  return wanted;
}

}  // namespace

X11Displays::X11Displays(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

X11Displays::~X11Displays() = default;

std::optional<RandrLayout> X11Displays::layoutLocked() {
  if (connection_->lost()) return std::nullopt;
  X11ErrorTrap trap;
  return RandrLayout::read(connection_->display(), connection_->root());
}

bool X11Displays::asleepLocked() {
  if (!connection_->extensions().dpms || connection_->lost()) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  return DPMSInfo(connection_->display(), &level, &enabled) && enabled && level != DPMSModeOn;
}

std::vector<DisplayId> X11Displays::onlineDisplays() {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  if (!layout) return {};
  auto ids = layout->online();
  if (ids.size() > maximumDisplays) ids.resize(maximumDisplays);
  return {ids.begin(), ids.end()};
}

std::vector<DisplayId> X11Displays::activeDisplays() {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  if (!layout || asleepLocked()) return {};
  std::vector<DisplayId> result;
  for (const auto id : layout->online()) {
    if (layout->mirrorOf(id) == 0 && result.size() < maximumDisplays) result.push_back(id);
  }
  return result;
}

DisplayId X11Displays::mainDisplay() {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  return layout ? static_cast<DisplayId>(layout->main()) : 0;
}

std::optional<Rect> X11Displays::bounds(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  return layout ? layout->bounds(display) : std::nullopt;
}

std::optional<PixelSize> X11Displays::pixelSize(DisplayId display) {
  const auto rect = bounds(display);
  if (!rect) return std::nullopt;
  return PixelSize{static_cast<int>(rect->size.width), static_cast<int>(rect->size.height)};
}

bool X11Displays::isAsleep(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  return layout && layout->crtcOf(display) && asleepLocked();
}

std::optional<DisplayMode> X11Displays::currentMode(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  if (!layout) return std::nullopt;
  const auto* crtc = layout->crtcOf(display);
  const auto* mode = crtc ? layout->mode(crtc->mode) : nullptr;
  if (!mode) return std::nullopt;
  return toDisplayMode(*mode);
}

std::vector<DisplayMode> X11Displays::allModes(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  std::vector<DisplayMode> result;
  const auto* output = layout ? layout->output(display) : nullptr;
  if (!output || !layout->crtcOf(display)) return result;
  for (const auto id : output->modes) {
    if (const auto* mode = layout->mode(id)) result.push_back(toDisplayMode(*mode));
  }
  return result;
}

std::int32_t X11Displays::setMode(DisplayId display, std::int32_t ioDisplayModeID) {
  return apply({{display, Change{std::nullopt, ioDisplayModeID, std::nullopt}}});
}

DisplayId X11Displays::mirrorOf(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  return layout ? static_cast<DisplayId>(layout->mirrorOf(display)) : 0;
}

namespace {

class X11DisplayConfiguration final : public DisplayConfiguration {
 public:
  explicit X11DisplayConfiguration(std::shared_ptr<X11Displays> displays)
      : displays_(std::move(displays)) {}

  std::int32_t setOrigin(DisplayId display, int x, int y) override {
    if (!known(display)) return Displays::illegalArgument;
    changes_[display].origin = {x, y};
    return 0;
  }
  std::int32_t setMirror(DisplayId display, DisplayId master) override {
    if (!known(display) || (master != 0 && (!known(master) || master == display))) {
      return Displays::illegalArgument;
    }
    changes_[display].mirrorMaster = master;
    return 0;
  }
  std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) override {
    if (!known(display)) return Displays::illegalArgument;
    changes_[display].mode = ioDisplayModeID;
    return 0;
  }
  void cancel() override {
    changes_.clear();
    done_ = true;
  }
  std::int32_t commit() override {
    if (done_) return X11Displays::failure;
    done_ = true;
    return displays_->apply(changes_);
  }

 private:
  bool known(DisplayId display) {
    const auto online = displays_->onlineDisplays();
    return !done_ && std::find(online.begin(), online.end(), display) != online.end();
  }

  const std::shared_ptr<X11Displays> displays_;
  std::map<DisplayId, X11Displays::Change> changes_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<DisplayConfiguration> X11Displays::beginConfiguration(std::int32_t& status) {
  {
    std::lock_guard lock(mutex_);
    if (!layoutLocked()) {
      status = failure;
      return nullptr;
    }
  }
  status = 0;
  return std::make_unique<X11DisplayConfiguration>(shared_from_this());
}

std::int32_t X11Displays::apply(const std::map<DisplayId, Change>& changes) {
  std::lock_guard lock(mutex_);
  Display* x = connection_->display();
  const Window root = connection_->root();
  if (connection_->lost()) return failure;
  // Grabbed, so no other client sees or changes a half-applied layout.
  XGrabServer(x);
  struct Ungrab {
    Display* x;
    ~Ungrab() {
      XUngrabServer(x);
      XSync(x, False);
    }
  } ungrab{x};

  const auto layout = layoutLocked();
  if (!layout) return failure;
  std::map<RRCrtc, CrtcState> before;
  for (const auto& crtc : layout->crtcs) before[crtc.id] = stateOf(crtc);
  auto after = before;

  auto crtcFor = [&](DisplayId display) -> CrtcState* {
    const auto* crtc = layout->crtcOf(display);
    return crtc ? &after[crtc->id] : nullptr;
  };
  std::map<Atom, RandrMonitor> monitorsBefore;
  for (const auto& monitor : layout->monitors) monitorsBefore[monitor.name] = monitor;
  auto monitorsAfter = monitorsBefore;
  for (const auto& [display, change] : changes) {
    if (const auto* monitor = layout->monitor(display)) {
      // Nothing drives it, so it has no mode and cannot mirror or be mirrored.
      if (change.mode || change.mirrorMaster.value_or(0) != 0) return illegalArgument;
      if (change.origin) {
        monitorsAfter[monitor->name].x = change.origin->first;
        monitorsAfter[monitor->name].y = change.origin->second;
      }
      continue;
    }
    auto* target = crtcFor(display);
    if (!target) return illegalArgument;
    if (change.mode) {
      const auto& modes = layout->output(display)->modes;
      const auto wanted = static_cast<RRMode>(*change.mode);
      const auto* mode = layout->mode(wanted);
      if (!mode || std::find(modes.begin(), modes.end(), wanted) == modes.end()) {
        return illegalArgument;
      }
      target->mode = wanted;
      target->width = sideways(target->rotation) ? mode->height : mode->width;
      target->height = sideways(target->rotation) ? mode->width : mode->height;
    }
    if (change.origin) {
      target->x = change.origin->first;
      target->y = change.origin->second;
    }
  }
  // Mirrors follow their master's final place and mode.
  for (const auto& [display, change] : changes) {
    if (!change.mirrorMaster || layout->monitor(display)) continue;
    auto* target = crtcFor(display);
    if (*change.mirrorMaster != 0) {
      const auto* master = crtcFor(*change.mirrorMaster);
      if (!master) return illegalArgument;
      const auto& modes = layout->output(display)->modes;
      if (std::find(modes.begin(), modes.end(), master->mode) == modes.end()) return failure;
      target->x = master->x;
      target->y = master->y;
      target->mode = master->mode;
      target->width = master->width;
      target->height = master->height;
    } else if (layout->mirrorOf(display) != 0 && !change.origin) {
      // Out of the mirror: beside everything else, on the right.
      int right = 0;
      for (const auto& [id, state] : after) {
        if (&state != target && state.mode)
          right = std::max(right, state.x + static_cast<int>(state.width));
      }
      target->x = right;
      target->y = 0;
    }
  }
  // RandR places nothing at negative coordinates: the whole layout moves instead.
  int minX = INT_MAX;
  int minY = INT_MAX;
  int maxX = 0;
  int maxY = 0;
  for (const auto& [id, state] : after) {
    if (!state.mode) continue;
    minX = std::min(minX, state.x);
    minY = std::min(minY, state.y);
  }
  for (const auto& [name, state] : monitorsAfter) {
    minX = std::min(minX, state.x);
    minY = std::min(minY, state.y);
  }
  if (minX == INT_MAX) return failure;
  for (auto& [id, state] : after) {
    if (!state.mode) continue;
    state.x -= minX;
    state.y -= minY;
    maxX = std::max(maxX, state.x + static_cast<int>(state.width));
    maxY = std::max(maxY, state.y + static_cast<int>(state.height));
  }
  // Monitors no output drives (virtual displays) hold their part of the screen too.
  for (auto& [name, state] : monitorsAfter) {
    state.x -= minX;
    state.y -= minY;
    maxX = std::max(maxX, state.x + static_cast<int>(state.width));
    maxY = std::max(maxY, state.y + static_cast<int>(state.height));
  }
  const RROutput primaryBefore = layout->primary;
  RROutput primaryAfter = primaryBefore;
  if (const auto main = wantedMain(changes, static_cast<DisplayId>(layout->main()))) {
    const auto* monitor = layout->monitor(*main);
    for (auto& [name, state] : monitorsAfter) state.primary = monitor && monitor->name == name;
    // An output becomes main only when the layout would not already make it so, so that a
    // desktop without a primary output keeps having none.
    if (!monitor && layout->mainOutput() != *main) primaryAfter = static_cast<RROutput>(*main);
  }
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  if (!XRRGetScreenSizeRange(x, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) return failure;
  if (maxX > maxWidth || maxY > maxHeight) return failure;
  const int newWidth = std::max(maxX, minWidth);
  const int newHeight = std::max(maxY, minHeight);

  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
      XRRGetScreenResourcesCurrent(x, root), XRRFreeScreenResources);
  if (!resources) return failure;
  X11ErrorTrap trap;
  auto setCrtc = [&](RRCrtc crtc, const CrtcState& state) {
    auto outputs = state.outputs;
    const auto status = XRRSetCrtcConfig(x, resources.get(), crtc, CurrentTime, state.x, state.y,
                                         state.mode ? state.mode : None, state.rotation,
                                         state.mode ? outputs.data() : nullptr,
                                         state.mode ? static_cast<int>(outputs.size()) : 0);
    return status == RRSetConfigSuccess;
  };
  auto setScreen = [&](int width, int height) {
    if (width == layout->screenWidth && height == layout->screenHeight) return;
    // The physical size keeps the server's dots per inch.
    const int mmWidth =
        layout->screenWidth > 0
            ? static_cast<int>(std::lround(static_cast<double>(width) * layout->screenWidthMm /
                                           layout->screenWidth))
            : width;
    const int mmHeight =
        layout->screenHeight > 0
            ? static_cast<int>(std::lround(static_cast<double>(height) * layout->screenHeightMm /
                                           layout->screenHeight))
            : height;
    XRRSetScreenSize(x, root, width, height, std::max(mmWidth, 1), std::max(mmHeight, 1));
  };
  // A monitor changes by being declared again under its name.
  auto setMonitor = [&](Atom name, const RandrMonitor& state) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(x, 0);
    if (!monitor) return;
    monitor->name = name;
    monitor->primary = state.primary ? True : False;
    monitor->x = state.x;
    monitor->y = state.y;
    monitor->width = static_cast<int>(state.width);
    monitor->height = static_cast<int>(state.height);
    monitor->mwidth = state.widthMm;
    monitor->mheight = state.heightMm;
    XRRDeleteMonitor(x, root, name);
    XRRSetMonitor(x, root, monitor);
    XRRFreeMonitors(monitor);
  };
  // Changed CRTCs go dark first, so that the screen may shrink under them; then each takes
  // its new place on the new screen, and the monitors and the primary output follow.
  auto transition = [&](const std::map<RRCrtc, CrtcState>& from,
                        const std::map<RRCrtc, CrtcState>& to,
                        const std::map<Atom, RandrMonitor>& monitorsFrom,
                        const std::map<Atom, RandrMonitor>& monitorsTo, RROutput primaryFrom,
                        RROutput primaryTo, int width, int height) {
    bool ok = true;
    for (const auto& [id, state] : to) {
      if (!(from.at(id) == state) && from.at(id).mode) ok = setCrtc(id, CrtcState{}) && ok;
    }
    setScreen(width, height);
    for (const auto& [id, state] : to) {
      if (!(from.at(id) == state) && state.mode) ok = setCrtc(id, state) && ok;
    }
    for (const auto& [name, state] : monitorsTo) {
      const auto was = monitorsFrom.find(name);
      if (was == monitorsFrom.end() || !samePlace(was->second, state)) setMonitor(name, state);
    }
    if (primaryTo != primaryFrom) XRRSetOutputPrimary(x, root, primaryTo);
    return ok;
  };
  bool ok = transition(before, after, monitorsBefore, monitorsAfter, primaryBefore, primaryAfter,
                       newWidth, newHeight);
  ok = trap.sync(x) == 0 && ok && !connection_->lost();
  if (ok) {
    const auto check = layoutLocked();
    ok = check.has_value();
    for (const auto& [id, state] : after) {
      const auto* crtc = check ? check->crtc(id) : nullptr;
      ok = ok && crtc && stateOf(*crtc) == state;
    }
    for (const auto& [name, state] : monitorsAfter) {
      const auto* monitor = check ? check->monitor(RandrMonitor::idOf(name)) : nullptr;
      ok = ok && monitor && samePlace(*monitor, state);
    }
    ok = ok && check->primary == primaryAfter && check->screenWidth == newWidth &&
         check->screenHeight == newHeight;
  }
  if (ok) return 0;
  // Refused somewhere: everything goes back as it was, from whatever state was reached.
  X11ErrorTrap undo;
  const auto reached = layoutLocked();
  std::map<RRCrtc, CrtcState> current = after;
  if (reached) {
    for (const auto& crtc : reached->crtcs) current[crtc.id] = stateOf(crtc);
  }
  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> fresh(
      XRRGetScreenResourcesCurrent(x, root), XRRFreeScreenResources);
  if (fresh) resources = std::move(fresh);
  for (auto& [id, state] : current) state.outputs = before.at(id).outputs;
  std::map<Atom, RandrMonitor> monitorsReached = monitorsAfter;
  if (reached) {
    for (const auto& monitor : reached->monitors) monitorsReached[monitor.name] = monitor;
  }
  transition(current, before, monitorsReached, monitorsBefore,
             reached ? reached->primary : primaryAfter, primaryBefore, layout->screenWidth,
             layout->screenHeight);
  undo.sync(x);
  return failure;
}

std::vector<OnScreenWindow> X11Displays::onScreenWindows() {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return {};
  Display* x = connection_->display();
  const Window root = connection_->root();
  X11ErrorTrap trap;  // windows may vanish while they are read
  std::vector<Window> bottomToTop;
  const Atom stacking = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
  for (const auto id : cardinalProperty(x, root, stacking, XA_WINDOW)) bottomToTop.push_back(id);
  if (bottomToTop.empty()) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, root, &rootReturn, &parent, &children, &count) && children) {
      bottomToTop.assign(children, children + count);
    }
    if (children) XFree(children);
  }
  const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  const Atom netPid = XInternAtom(x, "_NET_WM_PID", False);
  std::vector<OnScreenWindow> result;
  for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, *it, &attributes) || attributes.map_state != IsViewable ||
        attributes.c_class != InputOutput) {
      continue;
    }
    int left = 0;
    int top = 0;
    Window child = 0;
    if (!XTranslateCoordinates(x, *it, root, 0, 0, &left, &top, &child)) continue;
    OnScreenWindow window;
    window.number = static_cast<std::int64_t>(*it);
    window.bounds =
        Rect{static_cast<double>(left), static_cast<double>(top),
             static_cast<double>(attributes.width), static_cast<double>(attributes.height)};
    window.title = textProperty(x, *it, netName, utf8);
    if (window.title.empty()) {
      char* name = nullptr;
      if (XFetchName(x, *it, &name) && name) window.title = name;
      if (name) XFree(name);
    }
    XClassHint hint{};
    if (XGetClassHint(x, *it, &hint)) {
      if (hint.res_class) window.ownerName = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (const auto pid = cardinalProperty(x, *it, netPid, XA_CARDINAL); !pid.empty()) {
      window.ownerProcess = static_cast<std::int64_t>(pid.front());
    }
    result.push_back(std::move(window));
  }
  return result;
}

int X11Displays::maximumFramesPerSecond(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  if (layout && layout->monitor(display)) return 60;  // shown by no CRTC: the capture's own pace
  const auto* crtc = layout ? layout->crtcOf(display) : nullptr;
  if (!crtc) return 0;
  const auto* mode = layout->mode(crtc->mode);
  const long rate = mode ? std::lround(mode->refresh) : 0;
  return rate > 0 ? static_cast<int>(rate) : 60;
}

std::string X11Displays::name(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto layout = layoutLocked();
  if (const auto* monitor = layout ? layout->monitor(display) : nullptr) return monitor->text;
  const auto* output = layout ? layout->output(display) : nullptr;
  return output ? output->name : std::string();
}

}  // namespace orvel
