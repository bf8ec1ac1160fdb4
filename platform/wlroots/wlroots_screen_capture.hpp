#pragma once
// Screen capture on a wlroots compositor (sway and its kin) through wlr-screencopy: access means
// the compositor offers the protocol, which it does to every client; a display is an output,
// named by the id the compositor gives its wl_output global. Each stream opens its own
// connection and thread (WlrootsCaptureStream).
// Thread-safe: one mutex guards the object's own connection, never held while calling out.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_capture.hpp"

namespace orvel {

class WaylandConnection;

class WlrootsScreenCapture final : public ScreenCapture {
 public:
  // socket: the compositor's (WAYLAND_DISPLAY when absent). An error text when it cannot be
  // reached.
  static std::variant<std::unique_ptr<WlrootsScreenCapture>, std::string> open(
      std::optional<std::string> socket);
  ~WlrootsScreenCapture() override;

  bool preflightAccess() override;
  bool requestAccess() override;
  std::variant<std::vector<CaptureDisplay>, std::string> shareableDisplays() override;
  std::variant<std::shared_ptr<CaptureStream>, std::string> makeStream(
      DisplayId display, const CaptureConfiguration& configuration,
      std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) override;

 private:
  WlrootsScreenCapture(std::unique_ptr<WaylandConnection> connection,
                       std::optional<std::string> socket);

  std::mutex mutex_;
  const std::unique_ptr<WaylandConnection> connection_;
  const std::optional<std::string> socket_;
};

}  // namespace orvel
