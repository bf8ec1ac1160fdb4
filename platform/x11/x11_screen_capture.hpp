#pragma once
// Screen capture on an X server: access means the root window can be read; each stream opens
// its own connection and thread (X11CaptureStream).
// Thread-safe: one mutex guards the object's own X connection, never held while calling out.
#include <memory>
#include <mutex>

#include "platform/screen_capture.hpp"

namespace orvel {

class X11Connection;

class X11ScreenCapture final : public ScreenCapture {
 public:
  // displayName: the X display streams connect to (DISPLAY when absent).
  X11ScreenCapture(std::unique_ptr<X11Connection> connection,
                   std::optional<std::string> displayName);
  ~X11ScreenCapture() override;

  bool preflightAccess() override;
  bool requestAccess() override;
  std::variant<std::vector<CaptureDisplay>, std::string> shareableDisplays() override;
  std::variant<std::shared_ptr<CaptureStream>, std::string> makeStream(
      DisplayId display, const CaptureConfiguration& configuration,
      std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) override;

 private:
  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  const std::optional<std::string> displayName_;
};

}  // namespace orvel
