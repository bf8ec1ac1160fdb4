#pragma once
// Screen capture on GNOME and KDE Wayland through the desktop portal's ScreenCast: the portal,
// not this host, asks the user which monitor to share, and remembers the answer behind a
// restore token that the host keeps in its settings. There is one display: the monitor the user
// shares. Its size is known once a session shared it; until then shareableDisplays opens one
// (asking the user unless the token restores the choice) and hands it to the next stream.
// Thread-safe: one mutex guards the token, the size and the session kept, never held while
// calling out.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screen_capture.hpp"

namespace orvel {

class PortalCursor;
class PortalRemoteInput;
class ScreenCastSession;

struct PortalCaptureOptions {
  std::string busAddress;  // the bus the portal is on; the session bus when empty
  // The token the last session gave, from the host's settings.
  std::optional<std::string> restoreToken;
  // Any thread: the token to keep for next time (the portal may give a new one each session).
  std::function<void(const std::string& restoreToken)> onRestoreToken;
  // When set, sessions are remote-desktop sessions that also grant the keyboard and pointer,
  // attached here while their stream runs.
  std::shared_ptr<PortalRemoteInput> input;
  // When set and the portal offers cursor metadata, a stream that leaves the pointer out of the
  // picture tells this where it is and what it shows.
  std::shared_ptr<PortalCursor> cursor;
};

class PortalScreenCapture final : public ScreenCapture {
 public:
  // The display id of the monitor the user shares.
  static constexpr DisplayId sharedMonitor = 1;

  // An error text when the portal offers no screen cast of monitors.
  static std::variant<std::unique_ptr<PortalScreenCapture>, std::string> open(
      PortalCaptureOptions options);
  ~PortalScreenCapture() override;

  bool preflightAccess() override;
  // The portal asks the user itself when a session starts: this only checks that it can.
  bool requestAccess() override;
  std::variant<std::vector<CaptureDisplay>, std::string> shareableDisplays() override;
  void watchConsent(std::function<void(bool waiting)> observer) override;
  std::variant<std::shared_ptr<CaptureStream>, std::string> makeStream(
      DisplayId display, const CaptureConfiguration& configuration,
      std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) override;

  // The shared monitor's size in pixels, once a session shared it.
  std::optional<PixelSize> sharedSize();
  // Whether a stream without the pointer in its picture reports the pointer to options.cursor.
  bool reportsCursor() const;

  struct State;

 private:
  PortalScreenCapture(PortalCaptureOptions options, std::uint32_t cursorModes);

  const std::string busAddress_;
  const std::shared_ptr<PortalRemoteInput> input_;
  const std::shared_ptr<PortalCursor> cursor_;
  const std::uint32_t cursorModes_;
  const std::shared_ptr<State> state_;
};

}  // namespace orvel
