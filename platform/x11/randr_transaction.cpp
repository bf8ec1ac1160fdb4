#include "platform/x11/randr_transaction.hpp"

#include <memory>

#include "platform/x11/x11_connection.hpp"

namespace orvel {

namespace {

using Resources = std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)>;

// A monitor no output drives changes only its place and its primary flag.
bool samePlace(const RandrMonitor& a, const RandrMonitor& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.primary == b.primary;
}

}  // namespace

RandrCrtcState RandrCrtcState::of(const RandrCrtc& crtc) {
  return {crtc.x, crtc.y, crtc.mode, crtc.rotation, crtc.outputs, crtc.width, crtc.height};
}

bool RandrCrtcState::sameAs(const RandrCrtcState& other) const {
  if (mode == 0 && other.mode == 0) return true;
  return x == other.x && y == other.y && mode == other.mode && rotation == other.rotation &&
         outputs == other.outputs;
}

RandrTarget RandrTarget::of(const RandrLayout& layout) {
  RandrTarget target;
  for (const auto& crtc : layout.crtcs) target.crtcs[crtc.id] = RandrCrtcState::of(crtc);
  for (const auto& monitor : layout.monitors) target.monitors[monitor.name] = monitor;
  target.primary = layout.primary;
  target.width = layout.screenWidth;
  target.height = layout.screenHeight;
  target.widthMm = layout.screenWidthMm;
  target.heightMm = layout.screenHeightMm;
  return target;
}

bool RandrTarget::shownBy(const RandrLayout& layout) const {
  const auto shown = of(layout);
  if (shown.width != width || shown.height != height || shown.primary != primary) return false;
  for (const auto& [id, state] : crtcs) {
    const auto it = shown.crtcs.find(id);
    if (it == shown.crtcs.end() || !it->second.sameAs(state)) return false;
  }
  for (const auto& [name, state] : monitors) {
    const auto it = shown.monitors.find(name);
    if (it == shown.monitors.end() || !samePlace(it->second, state)) return false;
  }
  return true;
}

RandrTransaction::RandrTransaction(Display* display, Window root, StepHook hook)
    : display_(display), root_(root), hook_(std::move(hook)) {}

bool RandrTransaction::run(const RandrTarget& before, const RandrTarget& target) {
  if (transition(target, true)) return true;
  // The undo starts from what the server shows now, which may be any step of the way.
  transition(before, false);
  undone_ = shows(before);
  return false;
}

bool RandrTransaction::transition(const RandrTarget& target, bool asked) {
  X11ErrorTrap trap;
  const auto reached = RandrLayout::read(display_, root_);
  if (trap.sync(display_) != 0 || !reached) return false;
  const auto from = RandrTarget::of(*reached);
  // Changed CRTCs go dark first, so that the screen may shrink under them; then each takes its
  // new place on the new screen.
  return step(RandrStep::darken, asked, [&] { return darken(from, target); }) &&
         step(RandrStep::resize, asked,
              [&] {
                resize(from, target);
                return true;
              }) &&
         step(RandrStep::place, asked, [&] { return place(from, target); }) &&
         step(RandrStep::monitors, asked,
              [&] {
                setMonitors(from, target);
                return true;
              }) &&
         step(RandrStep::check, asked, [&] { return shows(target); });
}

bool RandrTransaction::step(RandrStep step, bool asked, const std::function<bool()>& body) {
  if (asked && hook_ && !hook_(step)) return false;
  X11ErrorTrap trap;
  const bool done = body();
  return trap.sync(display_) == 0 && done;
}

bool RandrTransaction::darken(const RandrTarget& from, const RandrTarget& target) {
  Resources resources(XRRGetScreenResourcesCurrent(display_, root_), XRRFreeScreenResources);
  for (const auto& [id, state] : target.crtcs) {
    const auto was = from.crtcs.find(id);
    if (was == from.crtcs.end() || was->second.mode == 0 || was->second.sameAs(state)) continue;
    if (!resources || !setCrtc(resources.get(), id, RandrCrtcState{})) return false;
  }
  return true;
}

void RandrTransaction::resize(const RandrTarget& from, const RandrTarget& target) {
  if (from.width == target.width && from.height == target.height) return;
  XRRSetScreenSize(display_, root_, target.width, target.height, target.widthMm, target.heightMm);
}

bool RandrTransaction::place(const RandrTarget& from, const RandrTarget& target) {
  Resources resources(XRRGetScreenResourcesCurrent(display_, root_), XRRFreeScreenResources);
  for (const auto& [id, state] : target.crtcs) {
    const auto was = from.crtcs.find(id);
    if (state.mode == 0 || (was != from.crtcs.end() && was->second.sameAs(state))) continue;
    if (!resources || !setCrtc(resources.get(), id, state)) return false;
  }
  return true;
}

void RandrTransaction::setMonitors(const RandrTarget& from, const RandrTarget& target) {
  // A monitor changes by being declared again under its name.
  for (const auto& [name, state] : target.monitors) {
    const auto was = from.monitors.find(name);
    if (was != from.monitors.end() && samePlace(was->second, state)) continue;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    if (!monitor) continue;
    monitor->name = name;
    monitor->primary = state.primary ? True : False;
    monitor->x = state.x;
    monitor->y = state.y;
    monitor->width = static_cast<int>(state.width);
    monitor->height = static_cast<int>(state.height);
    monitor->mwidth = state.widthMm;
    monitor->mheight = state.heightMm;
    XRRDeleteMonitor(display_, root_, name);
    XRRSetMonitor(display_, root_, monitor);
    XRRFreeMonitors(monitor);
  }
  if (target.primary != from.primary) XRRSetOutputPrimary(display_, root_, target.primary);
}

bool RandrTransaction::setCrtc(XRRScreenResources* resources, RRCrtc crtc,
                               const RandrCrtcState& state) {
  auto outputs = state.outputs;
  const bool on = state.mode != 0;
  return XRRSetCrtcConfig(display_, resources, crtc, CurrentTime, state.x, state.y,
                          on ? state.mode : None, state.rotation, on ? outputs.data() : nullptr,
                          on ? static_cast<int>(outputs.size()) : 0) == RRSetConfigSuccess;
}

bool RandrTransaction::shows(const RandrTarget& target) {
  X11ErrorTrap trap;
  const auto layout = RandrLayout::read(display_, root_);
  return trap.sync(display_) == 0 && layout && target.shownBy(*layout);
}

}  // namespace orvel
