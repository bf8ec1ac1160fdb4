#include "platform/x11/randr_layout.hpp"

#include <algorithm>
#include <memory>

namespace orvel {

namespace {

double refreshOf(const XRRModeInfo& info) {
  double lines = info.vTotal;
  if (info.modeFlags & RR_DoubleScan) lines *= 2;
  if (info.modeFlags & RR_Interlace) lines /= 2;
  if (info.hTotal == 0 || lines == 0) return 0;
  return static_cast<double>(info.dotClock) / (info.hTotal * lines);
}

}  // namespace

std::optional<RandrLayout> RandrLayout::read(Display* display, Window root) {
  int event = 0;
  int error = 0;
  if (!XRRQueryExtension(display, &event, &error)) return std::nullopt;
  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
      XRRGetScreenResourcesCurrent(display, root), XRRFreeScreenResources);
  if (!resources) return std::nullopt;
  RandrLayout layout;
  const int screen = DefaultScreen(display);
  layout.screenWidth = DisplayWidth(display, screen);
  layout.screenHeight = DisplayHeight(display, screen);
  layout.screenWidthMm = DisplayWidthMM(display, screen);
  layout.screenHeightMm = DisplayHeightMM(display, screen);
  // The cached size in the Display may be stale after a change; the root's geometry is not.
  Window rootReturn = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
    layout.screenWidth = static_cast<int>(width);
    layout.screenHeight = static_cast<int>(height);
  }
  layout.primary = XRRGetOutputPrimary(display, root);
  for (int i = 0; i < resources->nmode; ++i) {
    const auto& info = resources->modes[i];
    layout.modes.push_back({info.id, info.width, info.height, refreshOf(info)});
  }
  for (int i = 0; i < resources->ncrtc; ++i) {
    std::unique_ptr<XRRCrtcInfo, decltype(&XRRFreeCrtcInfo)> info(
        XRRGetCrtcInfo(display, resources.get(), resources->crtcs[i]), XRRFreeCrtcInfo);
    if (!info) continue;
    RandrCrtc crtc{resources->crtcs[i], info->x,    info->y,        info->width,
                   info->height,        info->mode, info->rotation, {}};
    crtc.outputs.assign(info->outputs, info->outputs + info->noutput);
    layout.crtcs.push_back(std::move(crtc));
  }
  for (int i = 0; i < resources->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, decltype(&XRRFreeOutputInfo)> info(
        XRRGetOutputInfo(display, resources.get(), resources->outputs[i]), XRRFreeOutputInfo);
    if (!info) continue;
    RandrOutput output{resources->outputs[i],
                       std::string(info->name, info->nameLen),
                       info->connection == RR_Connected,
                       info->crtc,
                       {}};
    output.modes.assign(info->modes, info->modes + info->nmode);
    layout.outputs.push_back(std::move(output));
  }
  int major = 0;
  int minor = 0;
  if (XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 5)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, False, &count);
    for (int i = 0; monitors && i < count; ++i) {
      const auto& info = monitors[i];
      if (info.noutput > 0 || info.width < 1 || info.height < 1) continue;
      RandrMonitor monitor{info.name,
                           {},
                           info.x,
                           info.y,
                           static_cast<unsigned>(info.width),
                           static_cast<unsigned>(info.height),
                           info.mwidth,
                           info.mheight,
                           info.primary != 0};
      if (char* text = XGetAtomName(display, info.name)) {
        monitor.text = text;
        XFree(text);
      }
      layout.monitors.push_back(std::move(monitor));
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  return layout;
}

const RandrOutput* RandrLayout::output(RROutput id) const {
  const auto it = std::find_if(outputs.begin(), outputs.end(), [&](auto& o) { return o.id == id; });
  return it == outputs.end() ? nullptr : &*it;
}

const RandrCrtc* RandrLayout::crtc(RRCrtc id) const {
  const auto it = std::find_if(crtcs.begin(), crtcs.end(), [&](auto& c) { return c.id == id; });
  return it == crtcs.end() ? nullptr : &*it;
}

const RandrMode* RandrLayout::mode(RRMode id) const {
  const auto it = std::find_if(modes.begin(), modes.end(), [&](auto& m) { return m.id == id; });
  return it == modes.end() ? nullptr : &*it;
}

const RandrMonitor* RandrLayout::monitor(unsigned long id) const {
  const auto it =
      std::find_if(monitors.begin(), monitors.end(), [&](auto& m) { return m.id() == id; });
  return it == monitors.end() ? nullptr : &*it;
}

std::vector<RROutput> RandrLayout::onlineOutputs() const {
  std::vector<RROutput> result;
  for (const auto& o : outputs) {
    if (crtcOf(o.id)) result.push_back(o.id);
  }
  return result;
}

std::vector<unsigned long> RandrLayout::online() const {
  std::vector<unsigned long> result;
  for (const auto id : onlineOutputs()) result.push_back(id);
  for (const auto& m : monitors) result.push_back(m.id());
  return result;
}

const RandrCrtc* RandrLayout::crtcOf(RROutput id) const {
  const auto* o = output(id);
  if (!o || !o->connected || o->crtc == 0) return nullptr;
  const auto* c = crtc(o->crtc);
  return c && c->mode != 0 ? c : nullptr;
}

std::optional<Rect> RandrLayout::bounds(unsigned long id) const {
  if (const auto* m = monitor(id)) {
    return Rect{static_cast<double>(m->x), static_cast<double>(m->y), static_cast<double>(m->width),
                static_cast<double>(m->height)};
  }
  const auto* c = crtcOf(static_cast<RROutput>(id));
  if (!c) return std::nullopt;
  return Rect{static_cast<double>(c->x), static_cast<double>(c->y), static_cast<double>(c->width),
              static_cast<double>(c->height)};
}

unsigned long RandrLayout::main() const {
  for (const auto& m : monitors) {
    if (m.primary) return m.id();
  }
  return mainOutput();
}

RROutput RandrLayout::mainOutput() const {
  const auto ids = onlineOutputs();
  if (ids.empty()) return 0;
  if (std::find(ids.begin(), ids.end(), primary) != ids.end()) return primary;
  for (const auto id : ids) {
    const auto* c = crtcOf(id);
    if (c->x == 0 && c->y == 0) return id;
  }
  return ids.front();
}

RROutput RandrLayout::mirrorOf(RROutput id) const {
  const auto* mine = crtcOf(id);
  if (!mine) return 0;
  const RROutput mainId = mainOutput();
  std::vector<RROutput> group;
  for (const auto other : onlineOutputs()) {
    const auto* c = crtcOf(other);
    if (c == mine || (c->x == mine->x && c->y == mine->y && c->mode == mine->mode &&
                      c->width == mine->width && c->height == mine->height)) {
      group.push_back(other);
    }
  }
  if (group.size() < 2) return 0;
  // The group's master is the main display when it is in the group, else the lowest id.
  const RROutput master = std::find(group.begin(), group.end(), mainId) != group.end()
                              ? mainId
                              : *std::min_element(group.begin(), group.end());
  return master == id ? 0 : master;
}

}  // namespace orvel
