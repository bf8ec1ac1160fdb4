#pragma once
// The frames of one output of a wlroots compositor: a thread with its own Wayland connection
// asks for one frame at a time and asks for the next only once the frame queue has taken the
// last one, and no sooner than three quarters of the minimum frame interval after the last frame
// (the compositor answers at its next repaint, so frames still come no closer than the
// interval). The compositor answers only when the output changed, so a still screen costs
// nothing after its first frame; only changed rows are converted to NV12.
// Thread-safe: start and stop from any thread; one mutex guards the run state, never held while
// calling out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pixels/capture_thread.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class WlrootsCaptureStream final : public CaptureStream {
 public:
  struct Statistics {
    std::uint64_t complete = 0;  // frames posted
    std::uint64_t idle = 0;      // frames the compositor sent without any change in them
    int bufferAllocations = 0;
  };

  // socket: the compositor's (WAYLAND_DISPLAY when absent); display: an output id of
  // WlrootsScreenCapture.
  WlrootsCaptureStream(std::optional<std::string> socket, DisplayId display,
                       CaptureConfiguration configuration, std::shared_ptr<Executor> frameQueue,
                       CaptureStreamCallbacks callbacks);
  ~WlrootsCaptureStream() override;
  WlrootsCaptureStream(const WlrootsCaptureStream&) = delete;
  WlrootsCaptureStream& operator=(const WlrootsCaptureStream&) = delete;

  void start(std::function<void(std::optional<std::string> error)> completion) override;
  void stop(std::function<void()> completion) override;

  Statistics statistics() const;

  struct Shared;

 private:
  const std::optional<std::string> socket_;
  const DisplayId display_;
  const std::shared_ptr<Shared> shared_;
  // Last: it joins the thread before the rest goes.
  CaptureThread thread_;
};

}  // namespace orvel
