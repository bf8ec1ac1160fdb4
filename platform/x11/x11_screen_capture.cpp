#include "platform/x11/x11_screen_capture.hpp"

#include <X11/Xutil.h>

#include <algorithm>

#include "platform/pixels/capture_stream_run.hpp"
#include "platform/x11/randr_layout.hpp"
#include "platform/x11/x11_capture_stream.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

X11ScreenCapture::X11ScreenCapture(std::unique_ptr<X11Connection> connection,
                                   std::optional<std::string> displayName, std::shared_ptr<Log> log)
    : connection_(std::move(connection)),
      displayName_(std::move(displayName)),
      log_(std::move(log)) {}

X11ScreenCapture::~X11ScreenCapture() = default;

bool X11ScreenCapture::preflightAccess() {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return false;
  X11ErrorTrap trap;
  XImage* pixel =
      XGetImage(connection_->display(), connection_->root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
  const bool readable = pixel && trap.firstError() == 0 && !connection_->lost();
  if (pixel) XDestroyImage(pixel);
  return readable;
}

bool X11ScreenCapture::requestAccess() {
  return preflightAccess();
}

std::variant<std::vector<CaptureDisplay>, std::string> X11ScreenCapture::shareableDisplays() {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return connection_->lostText();
  const auto layout = RandrLayout::read(connection_->display(), connection_->root());
  if (!layout) return "Cannot read the displays of X display " + connection_->name();
  std::vector<CaptureDisplay> result;
  for (const auto id : layout->online()) {
    const auto rect = layout->bounds(id);
    if (!rect || rect->size.width < 1 || rect->size.height < 1) continue;
    result.push_back({static_cast<DisplayId>(id), static_cast<int>(rect->size.width),
                      static_cast<int>(rect->size.height)});
  }
  return result;
}

std::variant<std::shared_ptr<CaptureStream>, std::string> X11ScreenCapture::makeStream(
    DisplayId display, const CaptureConfiguration& configuration,
    std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) {
  if (auto invalid = invalidStreamRequest(configuration, frameQueue)) return *invalid;
  auto displays = shareableDisplays();
  if (auto* error = std::get_if<std::string>(&displays)) return *error;
  const auto& list = std::get<std::vector<CaptureDisplay>>(displays);
  if (std::none_of(list.begin(), list.end(), [&](auto& d) { return d.displayID == display; })) {
    return "Display " + std::to_string(display) + " is not available";
  }
  std::optional<std::string> name = displayName_ ? displayName_ : connection_->name();
  // Said once: every later stream of this server takes the same path for the same reason.
  auto onSlowPath = [log = log_, logged = slowPathLogged_](const std::string& reason) {
    if (log && !logged->exchange(true)) log->info(reason);
  };
  return std::make_shared<X11CaptureStream>(std::move(name), display, configuration,
                                            std::move(frameQueue), std::move(callbacks),
                                            std::move(onSlowPath));
}

}  // namespace orvel
