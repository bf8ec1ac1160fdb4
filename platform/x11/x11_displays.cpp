#include "platform/x11/x11_displays.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/x11/randr_layout.hpp"
#include "platform/x11/randr_transaction.hpp"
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

namespace {

using Changes = std::map<DisplayId, X11Displays::Change>;

RandrCrtcState* crtcIn(RandrTarget& target, const RandrLayout& layout, DisplayId display) {
  const auto* crtc = layout.crtcOf(static_cast<RROutput>(display));
  return crtc ? &target.crtcs[crtc->id] : nullptr;
}

bool offers(const RandrLayout& layout, DisplayId display, RRMode mode) {
  const auto& modes = layout.output(static_cast<RROutput>(display))->modes;
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Each display's own mode and place; 0 or a status.
std::int32_t placeDisplays(const RandrLayout& layout, const Changes& changes, RandrTarget& target) {
  for (const auto& [display, change] : changes) {
    if (const auto* monitor = layout.monitor(display)) {
      // Nothing drives it, so it has no mode and cannot mirror or be mirrored.
      if (change.mode || change.mirrorMaster.value_or(0) != 0) return Displays::illegalArgument;
      if (change.origin) {
        target.monitors[monitor->name].x = change.origin->first;
        target.monitors[monitor->name].y = change.origin->second;
      }
      continue;
    }
    auto* crtc = crtcIn(target, layout, display);
    if (!crtc) return Displays::illegalArgument;
    if (change.mode) {
      const auto wanted = static_cast<RRMode>(*change.mode);
      const auto* mode = layout.mode(wanted);
      if (!mode || !offers(layout, display, wanted)) return Displays::illegalArgument;
      crtc->mode = wanted;
      crtc->width = sideways(crtc->rotation) ? mode->height : mode->width;
      crtc->height = sideways(crtc->rotation) ? mode->width : mode->height;
    }
    if (change.origin) {
      crtc->x = change.origin->first;
      crtc->y = change.origin->second;
    }
  }
  return 0;
}

// Mirrors follow their master's final place and mode; 0 or a status.
std::int32_t placeMirrors(const RandrLayout& layout, const Changes& changes, RandrTarget& target) {
  for (const auto& [display, change] : changes) {
    if (!change.mirrorMaster || layout.monitor(display)) continue;
    auto* crtc = crtcIn(target, layout, display);
    if (*change.mirrorMaster != 0) {
      const auto* master = crtcIn(target, layout, *change.mirrorMaster);
      if (!master) return Displays::illegalArgument;
      if (!offers(layout, display, master->mode)) return X11Displays::failure;
      crtc->x = master->x;
      crtc->y = master->y;
      crtc->mode = master->mode;
      crtc->width = master->width;
      crtc->height = master->height;
    } else if (layout.mirrorOf(static_cast<RROutput>(display)) != 0 && !change.origin) {
      // Out of the mirror: beside everything else, on the right.
      int right = 0;
      for (const auto& [id, other] : target.crtcs) {
        if (&other != crtc && other.mode)
          right = std::max(right, other.x + static_cast<int>(other.width));
      }
      crtc->x = right;
      crtc->y = 0;
    }
  }
  return 0;
}

// RandR places nothing at negative coordinates, so the whole layout moves instead; the screen
// then covers every CRTC and every monitor no output drives. False when nothing is shown.
bool coverWithScreen(RandrTarget& target) {
  int minX = INT_MAX;
  int minY = INT_MAX;
  for (const auto& [id, crtc] : target.crtcs) {
    if (!crtc.mode) continue;
    minX = std::min(minX, crtc.x);
    minY = std::min(minY, crtc.y);
  }
  for (const auto& [name, monitor] : target.monitors) {
    minX = std::min(minX, monitor.x);
    minY = std::min(minY, monitor.y);
  }
  if (minX == INT_MAX) return false;
  int maxX = 0;
  int maxY = 0;
  auto cover = [&](auto& area) {
    area.x -= minX;
    area.y -= minY;
    maxX = std::max(maxX, area.x + static_cast<int>(area.width));
    maxY = std::max(maxY, area.y + static_cast<int>(area.height));
  };
  for (auto& [id, crtc] : target.crtcs) {
    if (crtc.mode) cover(crtc);
  }
  for (auto& [name, monitor] : target.monitors) cover(monitor);
  target.width = maxX;
  target.height = maxY;
  return true;
}

// The display a change puts at 0,0 becomes the main one, as the origin decides it on other
// desktops; the current main display wins when several are asked there (mirrors).
void chooseMain(const RandrLayout& layout, const Changes& changes, RandrTarget& target) {
  const auto currentMain = static_cast<DisplayId>(layout.main());
  std::optional<DisplayId> wanted;
  for (const auto& [display, change] : changes) {
    if (change.origin != std::pair{0, 0}) continue;
    if (display == currentMain) {
      wanted = display;
      break;
    }
    if (!wanted) wanted = display;
  }
  if (!wanted) return;
  const auto* monitor = layout.monitor(*wanted);
  for (auto& [name, state] : target.monitors) state.primary = monitor && monitor->name == name;
  // An output becomes main only when the layout would not already make it so, so that a
  // desktop without a primary output keeps having none.
  if (!monitor && layout.mainOutput() != *wanted) target.primary = static_cast<RROutput>(*wanted);
}

// Within the server's screen size limits, keeping its dots per inch; false when too large.
bool sizeScreen(Display* x, Window root, const RandrLayout& layout, RandrTarget& target) {
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  if (!XRRGetScreenSizeRange(x, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) return false;
  if (target.width > maxWidth || target.height > maxHeight) return false;
  target.width = std::max(target.width, minWidth);
  target.height = std::max(target.height, minHeight);
  if (target.width == layout.screenWidth && target.height == layout.screenHeight) return true;
  auto scaled = [](int pixels, int mm, int was) {
    if (was <= 0) return pixels;
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(pixels) * mm / was)));
  };
  target.widthMm = scaled(target.width, layout.screenWidthMm, layout.screenWidth);
  target.heightMm = scaled(target.height, layout.screenHeightMm, layout.screenHeight);
  return true;
}

}  // namespace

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
  const auto before = RandrTarget::of(*layout);
  auto target = before;
  if (const auto status = placeDisplays(*layout, changes, target)) return status;
  if (const auto status = placeMirrors(*layout, changes, target)) return status;
  if (!coverWithScreen(target)) return failure;
  chooseMain(*layout, changes, target);
  if (!sizeScreen(x, root, *layout, target)) return failure;
  RandrTransaction transaction(x, root, stepHook_);
  return transaction.run(before, target) && !connection_->lost() ? 0 : failure;
}

void X11Displays::setStepHook(std::function<bool(RandrStep)> hook) {
  std::lock_guard lock(mutex_);
  stepHook_ = std::move(hook);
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
