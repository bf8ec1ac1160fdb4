#include "platform/portal/portal_capture_stream.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "core/runtime/clock.hpp"
#include "core/runtime/file_descriptor.hpp"
#include "core/runtime/wake_event.hpp"
#include "platform/pixels/capture_stream_run.hpp"
#include "platform/portal/pipewire_video_stream.hpp"
#include "platform/portal/portal_cursor.hpp"
#include "platform/portal/portal_remote_input.hpp"
#include "platform/wlroots/output_frame_converter.hpp"

namespace orvel {

struct PortalCaptureStream::Shared {
  Shared(CaptureConfiguration c, std::shared_ptr<Executor> q, CaptureStreamCallbacks cb)
      : wake(std::make_shared<WakeEvent>()),
        run(std::make_shared<CaptureStreamRun>(c, std::move(q), std::move(cb),
                                               [event = wake] { event->wake(); })) {}

  // Readable when the stream's thread has something to look at: stop, or a frame taken.
  const std::shared_ptr<const WakeEvent> wake;
  const std::shared_ptr<CaptureStreamRun> run;
  std::atomic<std::uint64_t> unchanged{0};
  std::atomic<std::uint64_t> empty{0};
  std::atomic<int> allocations{0};
};

namespace {

using StartCompletion = std::function<void(std::optional<std::string>)>;

// The monitor's frames until stop or failure: the error, or nothing after stop.
// The pointer's news go to cursor (when set), placed at the monitor's origin.
std::optional<std::string> stream(PortalCaptureStream::Shared& shared, PipeWireVideoStream& cast,
                                  PortalCursor* cursor, Point origin) {
  using Steady = std::chrono::steady_clock;
  const auto& configuration = shared.run->configuration();
  const auto interval =
      std::max(configuration.minimumFrameInterval, std::chrono::nanoseconds(1'000'000));
  OutputFrameConverter converter(configuration.width, configuration.height);
  auto nextFrame = Steady::now();
  while (!shared.run->stopRequested()) {
    int timeout = -1;
    if (cast.framePending() && shared.run->outstanding() == 0) {
      const auto now = Steady::now();
      if (now >= nextFrame) {
        nextFrame = now + interval;
        cast.takeFrame([&](const OutputFrame& frame) {
          // PipeWire hands over shared memory the compositor filled: only the conversion costs.
          const auto start = monotonicNanos();
          auto buffer = converter.convert(frame);
          const CaptureCost cost{{}, std::chrono::nanoseconds(monotonicNanos() - start)};
          shared.allocations = converter.allocations();
          if (buffer)
            shared.run->post(std::move(buffer), std::chrono::nanoseconds(frame.shownNanos), cost,
                             converter.lastChange());
          else
            ++shared.unchanged;
        });
        continue;
      }
      timeout =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextFrame - now).count());
    }
    const bool running = cast.iterate(timeout);
    shared.empty = cast.empty();
    if (auto news = cast.takeCursor(); news && cursor) cursor->update(*news, origin);
    if (!running) return cast.failure();
  }
  return std::nullopt;
}

void runCast(std::shared_ptr<PortalCaptureStream::Shared> shared,
             PortalCaptureStream::Session session, StartCompletion completion) {
  const auto failStart = [&](const std::string& error) {
    completion(error);
    shared->run->finish(std::nullopt);
  };
  std::unique_ptr<ScreenCastSession> cast = std::move(session.opened);
  if (!cast) {
    auto opened = ScreenCastSession::open(
        session.busAddress, session.choice, [&] { return shared->run->stopRequested(); },
        session.onAsking);
    if (auto* error = std::get_if<std::string>(&opened)) return failStart(*error);
    cast = std::move(std::get<std::unique_ptr<ScreenCastSession>>(opened));
    if (session.onShared) session.onShared(cast->streams().front(), cast->restoreToken());
  }
  const CastStream monitor = cast->streams().front();
  auto remote = cast->openPipeWireRemote();
  if (auto* error = std::get_if<std::string>(&remote)) return failStart(*error);
  const auto interval = shared->run->configuration().minimumFrameInterval;
  const int rate = static_cast<int>(std::lround(
      1e9 / static_cast<double>(std::max(interval, std::chrono::nanoseconds(1'000'000)).count())));
  auto connected = PipeWireVideoStream::connect(std::move(std::get<FileDescriptor>(remote)),
                                                monitor.node, shared->wake->fd(), rate);
  if (auto* error = std::get_if<std::string>(&connected)) return failStart(*error);
  auto& video = *std::get<std::unique_ptr<PipeWireVideoStream>>(connected);
  if (session.input) session.input->attach(*cast);
  completion(std::nullopt);
  const auto error = stream(*shared, video, session.cursor.get(),
                            Point{static_cast<double>(monitor.x), static_cast<double>(monitor.y)});
  if (session.cursor) session.cursor->forget();
  if (session.input) session.input->detach(*cast);
  // The PipeWire stream goes before the session that shares it.
  connected = std::string();
  cast.reset();
  shared->run->finish(error);
}

}  // namespace

PortalCaptureStream::PortalCaptureStream(Session session, CaptureConfiguration configuration,
                                         std::shared_ptr<Executor> frameQueue,
                                         CaptureStreamCallbacks callbacks)
    : session_(std::move(session)),
      shared_(
          std::make_shared<Shared>(configuration, std::move(frameQueue), std::move(callbacks))) {}

PortalCaptureStream::~PortalCaptureStream() {
  // The thread ends, then thread_ joins it.
  shared_->run->abandon();
}

void PortalCaptureStream::start(std::function<void(std::optional<std::string>)> completion) {
  if (!shared_->run->claimStart(completion)) return;
  if (!*shared_->wake) {
    completion(std::string("Cannot make the capture stream's wake-up descriptor"));
    return;
  }
  if (!shared_->run->markRunning(completion)) return;
  thread_.launch(runCast, shared_, std::move(session_), std::move(completion));
}

void PortalCaptureStream::stop(std::function<void()> completion) {
  shared_->run->stop(std::move(completion));
}

PortalCaptureStream::Statistics PortalCaptureStream::statistics() const {
  return {shared_->run->complete(), shared_->unchanged.load(), shared_->empty.load(),
          shared_->allocations.load()};
}

}  // namespace orvel
