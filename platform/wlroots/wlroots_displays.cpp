#include "platform/wlroots/wlroots_displays.hpp"

#include <algorithm>
#include <chrono>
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

bool takesAnyMode(const WaylandOutput& output) {
  return output.name.rfind("HEADLESS-", 0) == 0;
}

// Sizes up to 32767 × 65535 fit in a positive number; place numbers stay far below 65536.
std::int32_t sizeNumber(int width, int height) {
  return width > 0 && width < 32768 && height > 0 && height < 65536
             ? static_cast<std::int32_t>((width << 16) | height)
             : 0;
}

// A mode of the output: its current one and, on a headless output, the common sizes at its
// current rate, each once.
std::vector<DisplayMode> modesOf(const WaylandOutput& output) {
  std::vector<DisplayMode> modes;
  if (!takesAnyMode(output)) {
    for (std::size_t i = 0; i < output.modes.size(); ++i)
      modes.push_back(displayMode(output, output.modes[i], i));
    return modes;
  }
  const auto add = [&](int width, int height) {
    const auto number = sizeNumber(width, height);
    if (number == 0 || std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
          return m.ioDisplayModeID == number;
        }))
      return;
    auto made = displayMode(output, {width, height, output.refreshMilliHertz, false}, 0);
    made.ioDisplayModeID = number;
    modes.push_back(made);
  };
  if (output.width > 0 && output.height > 0) add(output.width, output.height);
  for (const auto& size : WlrootsDisplays::commonSizes()) add(size.width, size.height);
  return modes;
}

}  // namespace

const std::vector<PixelSize>& WlrootsDisplays::commonSizes() {
  // 16:9, 16:10, 4:3, 3:2, 5:4 and wide screens, largest first.
  static const std::vector<PixelSize> sizes = {
      {3840, 2160}, {3440, 1440}, {2880, 1800}, {2560, 1600}, {2560, 1440},
      {2560, 1080}, {2160, 1440}, {1920, 1200}, {1920, 1080}, {1680, 1050},
      {1600, 1200}, {1600, 900},  {1440, 900},  {1366, 768},  {1280, 1024},
      {1280, 800},  {1280, 720},  {1024, 768},  {800, 600},
  };
  return sizes;
}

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
  if (takesAnyMode(*output)) {
    const auto modes = modesOf(*output);
    if (modes.empty() || modes.front().pixelWidth != output->width) return std::nullopt;
    return modes.front();
  }
  for (std::size_t i = 0; i < output->modes.size(); ++i)
    if (output->modes[i].current) return displayMode(*output, output->modes[i], i);
  return std::nullopt;
}

std::vector<DisplayMode> WlrootsDisplays::allModes(DisplayId display) {
  std::lock_guard lock(mutex_);
  const auto* output = find(display);
  return output ? modesOf(*output) : std::vector<DisplayMode>();
}

std::int32_t WlrootsDisplays::setMode(DisplayId display, std::int32_t ioDisplayModeID) {
  std::string name;
  WaylandOutputMode mode;
  bool custom = false;
  {
    std::lock_guard lock(mutex_);
    const auto* output = find(display);
    if (!output) return illegalArgument;
    custom = takesAnyMode(*output);
    if (custom) {
      const auto modes = modesOf(*output);
      const auto chosen = std::find_if(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return m.ioDisplayModeID == ioDisplayModeID;
      });
      if (chosen == modes.end()) return illegalArgument;
      mode = {chosen->pixelWidth, chosen->pixelHeight, output->refreshMilliHertz, false};
    } else {
      if (ioDisplayModeID < 1 || static_cast<std::size_t>(ioDisplayModeID) > output->modes.size())
        return illegalArgument;
      mode = output->modes[static_cast<std::size_t>(ioDisplayModeID) - 1];
    }
    if (!setMode_ || output->name.empty()) return unsupportedStatus;
    name = output->name;
  }
  if (setMode_(name, mode.width, mode.height, mode.refreshMilliHertz, custom)) return refusedStatus;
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

std::optional<DisplayId> WlrootsDisplays::waitForOutput(const std::string& name, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::lock_guard lock(mutex_);
  for (;;) {
    // A roundtrip brings the new global, the next one its description.
    if (!connection_->roundtrip()) return std::nullopt;
    for (const auto* output : connection_->outputs())
      if (output->done && output->name == name) return output->id;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    connection_->dispatch(-1, static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

}  // namespace orvel
