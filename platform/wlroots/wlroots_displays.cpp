#include "platform/wlroots/wlroots_displays.hpp"

#include <algorithm>
#include <cmath>

#include "platform/wlroots/wayland_connection.hpp"

namespace orvel {

namespace {

// Modes are numbered by their place in the output's list, which only grows.
std::int32_t modeNumber(std::size_t index) {
  return static_cast<std::int32_t>(index + 1);
}

DisplayMode displayMode(const WaylandOutput& output, const WaylandOutputMode& mode,
                        std::size_t index) {
  // Points follow the output's scale, read from its current mode against its logical size.
  const double scale = output.logicalWidth > 0 && output.width > 0
                           ? static_cast<double>(output.width) / output.logicalWidth
                           : 1.0;
  DisplayMode made;
  made.pixelWidth = mode.width;
  made.pixelHeight = mode.height;
  made.width = static_cast<int>(std::lround(mode.width / scale));
  made.height = static_cast<int>(std::lround(mode.height / scale));
  made.ioDisplayModeID = modeNumber(index);
  made.refreshRate = mode.refreshMilliHertz / 1000.0;
  return made;
}

}  // namespace

std::variant<std::unique_ptr<WlrootsDisplays>, std::string> WlrootsDisplays::open(
    std::optional<std::string> socket, ModeSetter setMode) {
  auto opened = WaylandConnection::open(socket);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  return std::unique_ptr<WlrootsDisplays>(new WlrootsDisplays(
      std::get<std::unique_ptr<WaylandConnection>>(std::move(opened)), std::move(setMode)));
}

WlrootsDisplays::WlrootsDisplays(std::unique_ptr<WaylandConnection> connection, ModeSetter setMode)
    : connection_(std::move(connection)), setMode_(std::move(setMode)) {}

WlrootsDisplays::~WlrootsDisplays() = default;

void WlrootsDisplays::refresh() {
  connection_->dispatch(-1, 0);
}

const WaylandOutput* WlrootsDisplays::find(DisplayId display) {
  refresh();
  return display > 0 && display <= 0xffffffffu
             ? connection_->output(static_cast<std::uint32_t>(display))
             : nullptr;
}

std::vector<DisplayId> WlrootsDisplays::onlineDisplays() {
  std::lock_guard lock(mutex_);
  refresh();
  std::vector<DisplayId> ids;
  for (const auto* output : connection_->outputs()) ids.push_back(output->id);
  return ids;
}

std::vector<DisplayId> WlrootsDisplays::activeDisplays() {
  return onlineDisplays();
}

DisplayId WlrootsDisplays::mainDisplay() {
  std::lock_guard lock(mutex_);
  refresh();
  const auto outputs = connection_->outputs();
  if (outputs.empty()) return 0;
  // The output at the layout's origin, as the desktop's panels and new windows start there.
  const auto origin = std::find_if(outputs.begin(), outputs.end(),
                                   [](const WaylandOutput* o) { return o->x == 0 && o->y == 0; });
  return (origin != outputs.end() ? *origin : outputs.front())->id;
}

std::optional<Rect> WlrootsDisplays::bounds(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  if (!output) return std::nullopt;
  return Rect{
      {static_cast<double>(output->x), static_cast<double>(output->y)},
      {static_cast<double>(output->logicalWidth), static_cast<double>(output->logicalHeight)}};
}

std::optional<PixelSize> WlrootsDisplays::pixelSize(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  if (!output) return std::nullopt;
  return PixelSize{output->width, output->height};
}

bool WlrootsDisplays::isAsleep(DisplayId) {
  return false;
}

std::optional<DisplayMode> WlrootsDisplays::currentMode(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  if (!output) return std::nullopt;
  for (std::size_t i = 0; i < output->modes.size(); ++i)
    if (output->modes[i].current) return displayMode(*output, output->modes[i], i);
  return std::nullopt;
}

std::vector<DisplayMode> WlrootsDisplays::allModes(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  std::vector<DisplayMode> modes;
  if (!output) return modes;
  for (std::size_t i = 0; i < output->modes.size(); ++i)
    modes.push_back(displayMode(*output, output->modes[i], i));
  return modes;
}

std::int32_t WlrootsDisplays::setMode(DisplayId display, std::int32_t ioDisplayModeID) {
  std::string name;
  WaylandOutputMode mode;
  {
    std::lock_guard lock(mutex_);
    const auto* output = find(display);
    if (!output || ioDisplayModeID < 1 ||
        static_cast<std::size_t>(ioDisplayModeID) > output->modes.size())
      return illegalArgument;
    if (!setMode_ || output->name.empty()) return unsupportedStatus;
    name = output->name;
    mode = output->modes[static_cast<std::size_t>(ioDisplayModeID) - 1];
  }
  if (setMode_(name, mode.width, mode.height, mode.refreshMilliHertz)) return refusedStatus;
  std::lock_guard lock(mutex_);
  // The new mode is announced to this connection too; wait for it so callers read it back.
  connection_->roundtrip();
  return 0;
}

DisplayId WlrootsDisplays::mirrorOf(DisplayId) {
  return 0;
}

std::unique_ptr<DisplayConfiguration> WlrootsDisplays::beginConfiguration(std::int32_t& status) {
  status = unsupportedStatus;
  return nullptr;
}

std::vector<OnScreenWindow> WlrootsDisplays::onScreenWindows() {
  return {};
}

int WlrootsDisplays::maximumFramesPerSecond(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  if (!output) return 0;
  const long rate = std::lround(output->refreshMilliHertz / 1000.0);
  return rate > 0 ? static_cast<int>(rate) : 60;
}

std::string WlrootsDisplays::name(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  return output ? output->name : std::string();
}

}  // namespace orvel
