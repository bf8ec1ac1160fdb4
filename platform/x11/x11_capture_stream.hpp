#pragma once
// The frames of one display: a thread with its own X connection grabs the display through
// MIT-SHM (XGetImage where the server cannot attach this process's shared memory) as soon as
// XDamage reports a change and GrabPacer allows (one grab a minimum frame interval on average),
// and otherwise ticks once an interval to poll the pointer. XDamage (and, when the cursor is shown,
// its moves and shape changes) decides whether a tick is complete; complete frames are converted to
// NV12 and posted, idle ticks post nothing and are only counted. Thread-safe: start and stop from
// any thread; one mutex guards the run state, never held while calling out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pixels/capture_thread.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class X11CaptureStream final : public CaptureStream {
 public:
  struct Statistics {
    std::uint64_t complete = 0;  // frames posted
    std::uint64_t idle = 0;      // ticks with nothing new
    std::uint64_t dropped = 0;   // new content that found the frame queue full
    int bufferAllocations = 0;
    bool sharedMemory = false;  // the display is read through MIT-SHM
  };

  // displayName: the X display (DISPLAY when absent); display: a RandR output id. onSlowPath
  // (any thread) gets the reason whenever the stream falls back to XGetImage.
  X11CaptureStream(std::optional<std::string> displayName, DisplayId display,
                   CaptureConfiguration configuration, std::shared_ptr<Executor> frameQueue,
                   CaptureStreamCallbacks callbacks,
                   std::function<void(const std::string& reason)> onSlowPath = {});
  ~X11CaptureStream() override;
  X11CaptureStream(const X11CaptureStream&) = delete;
  X11CaptureStream& operator=(const X11CaptureStream&) = delete;

  void start(std::function<void(std::optional<std::string> error)> completion) override;
  void stop(std::function<void()> completion) override;

  Statistics statistics() const;

  struct Shared;
  class Grabber;

 private:
  const std::optional<std::string> displayName_;
  const DisplayId display_;
  const std::shared_ptr<Shared> shared_;
  // Last: it joins the thread before the rest goes.
  CaptureThread thread_;
};

}  // namespace orvel
