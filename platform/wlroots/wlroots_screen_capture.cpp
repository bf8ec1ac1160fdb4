#include "platform/wlroots/wlroots_screen_capture.hpp"

#include <algorithm>

#include "platform/pixels/capture_stream_run.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "platform/wlroots/wlroots_capture_stream.hpp"

namespace orvel {

std::variant<std::unique_ptr<WlrootsScreenCapture>, std::string> WlrootsScreenCapture::open(
    std::optional<std::string> socket) {
  auto opened = WaylandConnection::open(socket);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  return std::unique_ptr<WlrootsScreenCapture>(new WlrootsScreenCapture(
      std::move(std::get<std::unique_ptr<WaylandConnection>>(opened)), std::move(socket)));
}

WlrootsScreenCapture::WlrootsScreenCapture(std::unique_ptr<WaylandConnection> connection,
                                           std::optional<std::string> socket)
    : connection_(std::move(connection)), socket_(std::move(socket)) {}

WlrootsScreenCapture::~WlrootsScreenCapture() = default;

bool WlrootsScreenCapture::preflightAccess() {
  std::lock_guard lock(mutex_);
  return connection_->screencopy() && connection_->shm() && connection_->roundtrip();
}

bool WlrootsScreenCapture::requestAccess() {
  return preflightAccess();
}

std::variant<std::vector<CaptureDisplay>, std::string> WlrootsScreenCapture::shareableDisplays() {
  std::lock_guard lock(mutex_);
  // Outputs that came or went since the last look are announced by now.
  if (!connection_->roundtrip()) return connection_->lostText();
  std::vector<CaptureDisplay> result;
  for (const auto* output : connection_->outputs())
    result.push_back({output->id, output->width, output->height});
  return result;
}

std::variant<std::shared_ptr<CaptureStream>, std::string> WlrootsScreenCapture::makeStream(
    DisplayId display, const CaptureConfiguration& configuration,
    std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) {
  if (auto invalid = invalidStreamRequest(configuration, frameQueue)) return *invalid;
  if (!preflightAccess()) return std::string("The Wayland compositor offers no wlr-screencopy");
  auto displays = shareableDisplays();
  if (auto* error = std::get_if<std::string>(&displays)) return *error;
  const auto& list = std::get<std::vector<CaptureDisplay>>(displays);
  if (std::none_of(list.begin(), list.end(), [&](auto& d) { return d.displayID == display; })) {
    return "Display " + std::to_string(display) + " is not available";
  }
  return std::make_shared<WlrootsCaptureStream>(socket_, display, configuration,
                                                std::move(frameQueue), std::move(callbacks));
}

}  // namespace orvel
