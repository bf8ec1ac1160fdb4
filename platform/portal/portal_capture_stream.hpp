#pragma once
// The frames of the monitor a ScreenCast portal session shares: a thread of its own runs the
// session (unless one was opened already), where the portal may ask the user, then consumes its
// PipeWire stream. The compositor sends a buffer only when the monitor changed; the newest one
// is held until the frame queue has taken the last frame and the minimum frame interval has
// passed, and only the rows its damage touches are converted to NV12.
// Thread-safe: start and stop from any thread; start's completion runs on the stream's thread
// once the portal answered. A remote-desktop session's input is attached while frames flow and
// detached before the session closes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/pixels/capture_thread.hpp"
#include "platform/portal/screencast_session.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class PortalCursor;
class PortalRemoteInput;

class PortalCaptureStream final : public CaptureStream {
 public:
  struct Statistics {
    std::uint64_t complete = 0;   // frames posted
    std::uint64_t unchanged = 0;  // buffers whose damage touched no row
    std::uint64_t empty = 0;      // buffers without a picture
    int bufferAllocations = 0;
  };

  struct Session {
    std::string busAddress;  // the session bus when empty
    ScreenCastChoice choice;
    // A session opened already (its dialog answered), or null to open one at start.
    std::unique_ptr<ScreenCastSession> opened;
    // On the stream's thread once a session it opened shares a monitor.
    std::function<void(const CastStream& stream, const std::string& restoreToken)> onShared;
    // Any thread: whether the portal's dialog is waiting for the user.
    std::function<void(bool asking)> onAsking;
    // Told where the pointer is and what it shows while the stream runs, when the session
    // carries cursor metadata; may be null.
    std::shared_ptr<PortalCursor> cursor;
    // Where the session's keyboard and pointer go while the stream runs; may be null.
    std::shared_ptr<PortalRemoteInput> input;
  };

  PortalCaptureStream(Session session, CaptureConfiguration configuration,
                      std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks);
  ~PortalCaptureStream() override;
  PortalCaptureStream(const PortalCaptureStream&) = delete;
  PortalCaptureStream& operator=(const PortalCaptureStream&) = delete;

  void start(std::function<void(std::optional<std::string> error)> completion) override;
  void stop(std::function<void()> completion) override;

  Statistics statistics() const;

  struct Shared;

 private:
  Session session_;
  const std::shared_ptr<Shared> shared_;
  // Last: it joins the thread before the rest goes.
  CaptureThread thread_;
};

}  // namespace orvel
