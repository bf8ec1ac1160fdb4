#pragma once
// Screen capture on an X server: access means the root window can be read; each stream opens
// its own connection and thread (X11CaptureStream). The first stream that has to read the
// screen through XGetImage says so in the log.
// Thread-safe: one mutex guards the object's own X connection, never held while calling out.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/log.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class X11Connection;

class X11ScreenCapture final : public ScreenCapture {
 public:
  // displayName: the X display streams connect to (DISPLAY when absent); log may be null.
  X11ScreenCapture(std::unique_ptr<X11Connection> connection,
                   std::optional<std::string> displayName, std::shared_ptr<Log> log = nullptr);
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
  const std::shared_ptr<Log> log_;
  const std::shared_ptr<std::atomic<bool>> slowPathLogged_ = std::make_shared<std::atomic<bool>>();
};

}  // namespace orvel
