#include "platform/x11/x11_virtual_displays.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/runtime/uuid.hpp"
#include "platform/x11/randr_layout.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_properties.hpp"

namespace orvel {

namespace {

struct Record {
  long width = 0;
  long height = 0;
  long widthMm = 0;
  long heightMm = 0;
  std::vector<unsigned long> monitors;
};

std::optional<Record> readRecord(Display* x, Window root, Atom property) {
  const auto items = cardinalProperty(x, root, property, XA_CARDINAL);
  if (items.size() < 4) return std::nullopt;
  return Record{static_cast<long>(items[0]), static_cast<long>(items[1]),
                static_cast<long>(items[2]), static_cast<long>(items[3]),
                std::vector<unsigned long>(items.begin() + 4, items.end())};
}

void writeRecord(Display* x, Window root, Atom property, const Record& record) {
  if (record.monitors.empty()) {
    XDeleteProperty(x, root, property);
    return;
  }
  std::vector<long> items = {record.width, record.height, record.widthMm, record.heightMm};
  for (const auto atom : record.monitors) items.push_back(static_cast<long>(atom));
  XChangeProperty(x, root, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
}

// Millimetres for pixels at the density of the given size, at least 1.
int millimetres(int pixels, long referencePixels, long referenceMm) {
  if (referencePixels <= 0 || referenceMm <= 0) return std::max(pixels, 1);
  return std::max(1, static_cast<int>(
                         std::lround(static_cast<double>(pixels) * referenceMm / referencePixels)));
}

struct ServerGrab {
  explicit ServerGrab(Display* display) : x(display) { XGrabServer(x); }
  ~ServerGrab() {
    XUngrabServer(x);
    XSync(x, False);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;
  Display* x;
};

class X11VirtualDisplayLease final : public VirtualDisplayLease {
 public:
  X11VirtualDisplayLease(std::shared_ptr<X11VirtualDisplays> owner, unsigned long nameAtom)
      : owner_(std::move(owner)), nameAtom_(nameAtom) {}
  ~X11VirtualDisplayLease() override { invalidate(); }
  X11VirtualDisplayLease(const X11VirtualDisplayLease&) = delete;
  X11VirtualDisplayLease& operator=(const X11VirtualDisplayLease&) = delete;

  DisplayId displayID() const override {
    return nameAtom_ ? static_cast<DisplayId>(RandrMonitor::idOf(nameAtom_)) : 0;
  }
  void invalidate() override {
    if (nameAtom_ == 0) return;
    owner_->remove(std::exchange(nameAtom_, 0));
  }

 private:
  const std::shared_ptr<X11VirtualDisplays> owner_;
  unsigned long nameAtom_;
};

}  // namespace

X11VirtualDisplays::X11VirtualDisplays(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return;
  Display* x = connection_->display();
  const Atom property = XInternAtom(x, recordProperty, False);
  X11ErrorTrap trap;
  ServerGrab grab(x);
  if (const auto record = readRecord(x, connection_->root(), property)) {
    removeLocked(record->monitors);
  }
  trap.sync(x);
}

X11VirtualDisplays::~X11VirtualDisplays() = default;

std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> X11VirtualDisplays::create(
    int width, int height) {
  if (!validSize(width, height)) return std::string(invalidSizeText);
  std::lock_guard lock(mutex_);
  const auto& extensions = connection_->extensions();
  if (!extensions.randr || extensions.randrMinor < 5) return std::string(unavailableText);
  if (connection_->lost()) return std::string(refusedText);
  Display* x = connection_->display();
  const Window root = connection_->root();
  const Atom property = XInternAtom(x, recordProperty, False);
  const Atom name = XInternAtom(x, (namePrefix + Uuid::random().text()).c_str(), False);
  X11ErrorTrap trap;
  ServerGrab grab(x);

  const auto layout = RandrLayout::read(x, root);
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  if (!layout || !XRRGetScreenSizeRange(x, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) {
    return std::string(refusedText);
  }
  const int left = layout->screenWidth;
  const int newWidth = left + width;
  const int newHeight = std::max(layout->screenHeight, height);
  if (newWidth > maxWidth || newHeight > maxHeight) return std::string(refusedText);

  // Recorded before the screen changes, so that a crash at any later point is undone.
  auto record = readRecord(x, root, property)
                    .value_or(Record{layout->screenWidth,
                                     layout->screenHeight,
                                     layout->screenWidthMm,
                                     layout->screenHeightMm,
                                     {}});
  record.monitors.push_back(name);
  writeRecord(x, root, property, record);

  XRRSetScreenSize(x, root, newWidth, newHeight,
                   millimetres(newWidth, layout->screenWidth, layout->screenWidthMm),
                   millimetres(newHeight, layout->screenHeight, layout->screenHeightMm));
  XRRMonitorInfo* monitor = XRRAllocateMonitor(x, 0);
  bool made = monitor != nullptr;
  if (monitor) {
    monitor->name = name;
    monitor->x = left;
    monitor->y = 0;
    monitor->width = width;
    monitor->height = height;
    // 110 pixels per inch.
    monitor->mwidth = static_cast<int>(std::lround(width * 25.4 / 110));
    monitor->mheight = static_cast<int>(std::lround(height * 25.4 / 110));
    XRRSetMonitor(x, root, monitor);
    XRRFreeMonitors(monitor);
  }
  made = trap.sync(x) == 0 && made && !connection_->lost();
  if (made) {
    const auto check = RandrLayout::read(x, root);
    const auto* added = check ? check->monitor(RandrMonitor::idOf(name)) : nullptr;
    made = added && added->x == left && added->y == 0 &&
           added->width == static_cast<unsigned>(width) &&
           added->height == static_cast<unsigned>(height) && check->screenWidth == newWidth &&
           check->screenHeight == newHeight;
  }
  if (!made) {
    X11ErrorTrap undo;
    removeLocked({name});
    undo.sync(x);
    return std::string(refusedText);
  }
  return std::make_unique<X11VirtualDisplayLease>(shared_from_this(), name);
}

void X11VirtualDisplays::remove(unsigned long nameAtom) {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return;
  Display* x = connection_->display();
  X11ErrorTrap trap;
  ServerGrab grab(x);
  removeLocked({nameAtom});
  trap.sync(x);
}

// With the server grabbed: the monitors go, their atoms leave the record, and the screen
// shrinks to its size before the first growth or whatever the remaining displays still need.
void X11VirtualDisplays::removeLocked(const std::vector<unsigned long>& nameAtoms) {
  Display* x = connection_->display();
  const Window root = connection_->root();
  const Atom property = XInternAtom(x, recordProperty, False);
  auto layout = RandrLayout::read(x, root);
  if (!layout) return;
  for (const auto atom : nameAtoms) {
    if (layout->monitor(RandrMonitor::idOf(atom))) XRRDeleteMonitor(x, root, atom);
  }
  auto record = readRecord(x, root, property);
  if (!record) return;
  std::erase_if(record->monitors, [&](unsigned long atom) {
    return std::find(nameAtoms.begin(), nameAtoms.end(), atom) != nameAtoms.end();
  });
  writeRecord(x, root, property, *record);

  layout = RandrLayout::read(x, root);
  if (!layout) return;
  int width = static_cast<int>(record->width);
  int height = static_cast<int>(record->height);
  for (const auto& crtc : layout->crtcs) {
    if (crtc.mode == 0) continue;
    width = std::max(width, crtc.x + static_cast<int>(crtc.width));
    height = std::max(height, crtc.y + static_cast<int>(crtc.height));
  }
  for (const auto& monitor : layout->monitors) {
    width = std::max(width, monitor.x + static_cast<int>(monitor.width));
    height = std::max(height, monitor.y + static_cast<int>(monitor.height));
  }
  if (width == layout->screenWidth && height == layout->screenHeight) return;
  XRRSetScreenSize(x, root, width, height, millimetres(width, record->width, record->widthMm),
                   millimetres(height, record->height, record->heightMm));
}

}  // namespace orvel
