#include "platform/wlroots/wlroots_capture_stream.hpp"

#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include "core/runtime/clock.hpp"
#include "core/runtime/file_descriptor.hpp"
#include "core/runtime/wake_event.hpp"
#include "platform/pixels/capture_stream_run.hpp"
#include "platform/wlroots/output_frame_converter.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "platform/wlroots/wlr_screencopy_capture.hpp"

namespace orvel {

struct WlrootsCaptureStream::Shared {
  Shared(CaptureConfiguration c, std::shared_ptr<Executor> q, CaptureStreamCallbacks cb)
      : wake(std::make_shared<WakeEvent>()),
        run(std::make_shared<CaptureStreamRun>(c, std::move(q), std::move(cb),
                                               [event = wake] { event->wake(); })) {}

  // Readable when the capture thread has something to look at: stop, or a frame taken.
  const std::shared_ptr<const WakeEvent> wake;
  const std::shared_ptr<CaptureStreamRun> run;
  std::atomic<std::uint64_t> idle{0};
  std::atomic<int> allocations{0};
};

namespace {

void runCapture(std::shared_ptr<WlrootsCaptureStream::Shared> shared,
                std::unique_ptr<WaylandConnection> connection, DisplayId display) {
  using Steady = std::chrono::steady_clock;
  const auto& configuration = shared->run->configuration();
  const auto interval =
      std::max(configuration.minimumFrameInterval, std::chrono::nanoseconds(1'000'000));
  std::optional<std::string> error;
  {
    // The capture and its buffers go before the connection they were made on.
    OutputFrameConverter converter(configuration.width, configuration.height);
    WlrScreencopyCapture capture(*connection, display, configuration.showsCursor);
    bool inFlight = false;
    auto nextRequest = Steady::now();
    capture.onFrame = [&](const OutputFrame& frame) {
      inFlight = false;
      // The compositor answers a request at its next repaint with damage: asked a quarter
      // interval early, the next frame comes one interval after this one rather than a
      // repaint later.
      nextRequest = Steady::now() + interval * 3 / 4;
      // The compositor copies the pixels into this process's memory: only the conversion costs.
      const auto start = monotonicNanos();
      auto buffer = converter.convert(frame);
      const CaptureCost cost{{}, std::chrono::nanoseconds(monotonicNanos() - start)};
      shared->allocations = converter.allocations();
      if (buffer) {
        shared->run->post(std::move(buffer), std::chrono::nanoseconds(frame.shownNanos), cost,
                          converter.lastChange());
      } else {
        ++shared->idle;
      }
    };
    capture.onFailed = [&](const std::string& text) {
      inFlight = false;
      error = text;
    };
    while (!error && !shared->run->stopRequested()) {
      int timeout = -1;
      if (!inFlight && shared->run->outstanding() == 0) {
        const auto now = Steady::now();
        if (now >= nextRequest) {
          inFlight = true;
          capture.requestFrame();
          if (error) break;
        } else {
          timeout = static_cast<int>(
              std::chrono::ceil<std::chrono::milliseconds>(nextRequest - now).count());
        }
      }
      if (!connection->dispatch(shared->wake->fd(), timeout)) {
        error = connection->lostText();
        break;
      }
      shared->wake->drain();
    }
  }
  connection.reset();  // closed on the thread that used it
  shared->run->finish(error);
}

}  // namespace

WlrootsCaptureStream::WlrootsCaptureStream(std::optional<std::string> socket, DisplayId display,
                                           CaptureConfiguration configuration,
                                           std::shared_ptr<Executor> frameQueue,
                                           CaptureStreamCallbacks callbacks)
    : socket_(std::move(socket)),
      display_(display),
      shared_(
          std::make_shared<Shared>(configuration, std::move(frameQueue), std::move(callbacks))) {}

WlrootsCaptureStream::~WlrootsCaptureStream() {
  // The thread ends, then thread_ joins it.
  shared_->run->abandon();
}

void WlrootsCaptureStream::start(std::function<void(std::optional<std::string>)> completion) {
  if (!shared_->run->claimStart(completion)) return;
  if (!*shared_->wake) {
    completion(std::string("Cannot make the capture stream's wake-up descriptor"));
    return;
  }
  auto opened = WaylandConnection::open(socket_);
  if (auto* error = std::get_if<std::string>(&opened)) {
    completion(*error);
    return;
  }
  auto& connection = std::get<std::unique_ptr<WaylandConnection>>(opened);
  if (!connection->screencopy() || !connection->shm()) {
    completion(std::string("The Wayland compositor offers no wlr-screencopy"));
    return;
  }
  if (!connection->output(display_)) {
    completion("Display " + std::to_string(display_) + " is not available");
    return;
  }
  if (!shared_->run->markRunning(completion)) return;
  thread_.launch(runCapture, shared_, std::move(connection), display_);
  completion(std::nullopt);
}

void WlrootsCaptureStream::stop(std::function<void()> completion) {
  shared_->run->stop(std::move(completion));
}

WlrootsCaptureStream::Statistics WlrootsCaptureStream::statistics() const {
  return {shared_->run->complete(), shared_->idle.load(), shared_->allocations.load()};
}

}  // namespace orvel
