#pragma once
// Screen capture: the permission to read the screen, the displays that can be captured, and a
// stream of NV12 frames of one display.
// Contract of a stream: start and stop are called at most once each, in that order; frames are
// posted onto the frame queue given at creation, never more than queueDepth waiting there (a
// frame that finds the queue full is dropped at the source); after stop's completion runs no
// frame and no error callback starts.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/codec/frame_change.hpp"
#include "core/codec/pixel_buffer.hpp"
#include "core/runtime/executor.hpp"
#include "platform/geometry.hpp"

namespace orvel {

// A display that can be captured, with its size in points.
struct CaptureDisplay {
  DisplayId displayID = 0;
  int width = 0;
  int height = 0;
};

struct CaptureConfiguration {
  int width = 0;  // output size in pixels; the display is scaled to it
  int height = 0;
  std::chrono::nanoseconds minimumFrameInterval{16'666'667};
  int queueDepth = 3;
  bool showsCursor = true;
};

// Whether a frame differs from the one before; only complete frames carry new content.
enum class FrameStatus { complete, idle, blank, suspended, started, stopped };

// What taking a frame cost this process, for the host's diagnostics; zero where not measured.
struct CaptureCost {
  std::chrono::nanoseconds grab{0};     // reading the pixels from the desktop
  std::chrono::nanoseconds convert{0};  // turning them into NV12
};

struct CapturedFrame {
  FrameStatus status = FrameStatus::complete;
  std::shared_ptr<const PixelBuffer> buffer;     // NV12 of the configured size; set when complete
  std::chrono::nanoseconds presentationTime{0};  // monotonic uptime of the grab
  CaptureCost cost;
  FrameChange change;  // which rows differ from the stream's frame before, where it knows
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // completion(error text) runs once; absent error means frames now flow.
  virtual void start(std::function<void(std::optional<std::string> error)> completion) = 0;
  // completion runs once the stream has stopped; stopping a stream that never started is fine.
  virtual void stop(std::function<void()> completion) = 0;
};

struct CaptureStreamCallbacks {
  std::function<void(CapturedFrame)> onFrame;                     // on the frame queue
  std::function<void(const std::string& error)> onStopWithError;  // any thread, at most once
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual bool preflightAccess() = 0;
  // Asks the user where the platform can; true when access is granted now.
  virtual bool requestAccess() = 0;
  // The capturable displays, or an error text.
  virtual std::variant<std::vector<CaptureDisplay>, std::string> shareableDisplays() = 0;
  // Where the desktop asks its user itself when a capture starts: observer hears, on any thread,
  // true while that dialog waits and false once it is answered. Others never ask.
  virtual void watchConsent(std::function<void(bool waiting)> observer) { (void)observer; }
  // A stream of display, or an error text when it cannot be made.
  virtual std::variant<std::shared_ptr<CaptureStream>, std::string> makeStream(
      DisplayId display, const CaptureConfiguration& configuration,
      std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) = 0;
};

}  // namespace orvel
