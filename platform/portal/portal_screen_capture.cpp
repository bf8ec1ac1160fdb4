#include "platform/portal/portal_screen_capture.hpp"

#include "platform/pixels/capture_stream_run.hpp"
#include "platform/portal/portal_capture_stream.hpp"
#include "platform/portal/screencast_session.hpp"

namespace orvel {

namespace {

constexpr std::uint32_t monitorSource = 1;

std::optional<std::string> unusableOffer(const ScreenCastOffer& offer) {
  if (!(offer.sourceTypes & monitorSource))
    return std::string("The desktop portal's screen cast offers no monitors");
  return std::nullopt;
}

// The cursor drawn into the picture when it shows; otherwise left out where the portal can, and
// reported beside the picture where it can and someone listens.
CastCursor cursorFor(bool shows, std::uint32_t offered, bool reported = false) {
  if (!shows && reported && (offered & static_cast<std::uint32_t>(CastCursor::metadata)))
    return CastCursor::metadata;
  const auto want = shows ? CastCursor::embedded : CastCursor::hidden;
  if (offered & static_cast<std::uint32_t>(want)) return want;
  return (offered & static_cast<std::uint32_t>(CastCursor::embedded)) ? CastCursor::embedded
                                                                      : CastCursor::hidden;
}

}  // namespace

// Shared with the streams, which may outlive the capture.
struct PortalScreenCapture::State {
  std::mutex mutex;
  std::optional<std::string> restoreToken;
  std::function<void(const std::string&)> onRestoreToken;
  std::optional<CastStream> monitor;        // as the last session shared it
  std::unique_ptr<ScreenCastSession> kept;  // opened by shareableDisplays for the next stream
  std::function<void(bool)> consent;

  void asking(bool waiting) {
    std::function<void(bool)> observer;
    {
      std::lock_guard lock(mutex);
      observer = consent;
    }
    if (observer) observer(waiting);
  }

  void shared(const CastStream& stream, const std::string& token) {
    {
      std::lock_guard lock(mutex);
      monitor = stream;
      if (!token.empty()) restoreToken = token;
    }
    if (!token.empty() && onRestoreToken) onRestoreToken(token);
  }
  std::optional<std::string> token() {
    std::lock_guard lock(mutex);
    return restoreToken;
  }
};

std::variant<std::unique_ptr<PortalScreenCapture>, std::string> PortalScreenCapture::open(
    PortalCaptureOptions options) {
  auto offer = readScreenCastOffer(options.busAddress);
  if (auto* error = std::get_if<std::string>(&offer)) return *error;
  if (auto unusable = unusableOffer(std::get<ScreenCastOffer>(offer))) return *unusable;
  const auto modes = std::get<ScreenCastOffer>(offer).cursorModes;
  return std::unique_ptr<PortalScreenCapture>(new PortalScreenCapture(std::move(options), modes));
}

PortalScreenCapture::PortalScreenCapture(PortalCaptureOptions options, std::uint32_t cursorModes)
    : busAddress_(std::move(options.busAddress)),
      input_(std::move(options.input)),
      cursor_(std::move(options.cursor)),
      cursorModes_(cursorModes),
      state_(std::make_shared<State>()) {
  state_->restoreToken = std::move(options.restoreToken);
  state_->onRestoreToken = std::move(options.onRestoreToken);
}

PortalScreenCapture::~PortalScreenCapture() = default;

std::optional<PixelSize> PortalScreenCapture::sharedSize() {
  std::lock_guard lock(state_->mutex);
  if (!state_->monitor) return std::nullopt;
  return PixelSize{state_->monitor->width, state_->monitor->height};
}

bool PortalScreenCapture::preflightAccess() {
  auto offer = readScreenCastOffer(busAddress_);
  return std::holds_alternative<ScreenCastOffer>(offer) &&
         !unusableOffer(std::get<ScreenCastOffer>(offer));
}

bool PortalScreenCapture::reportsCursor() const {
  return cursorFor(false, cursorModes_, cursor_ != nullptr) == CastCursor::metadata;
}

void PortalScreenCapture::watchConsent(std::function<void(bool waiting)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->consent = std::move(observer);
}

bool PortalScreenCapture::requestAccess() {
  return preflightAccess();
}

std::variant<std::vector<CaptureDisplay>, std::string> PortalScreenCapture::shareableDisplays() {
  std::optional<CastStream> monitor;
  {
    std::lock_guard lock(state_->mutex);
    monitor = state_->monitor;
  }
  if (!monitor) {
    ScreenCastChoice choice{cursorFor(true, cursorModes_), state_->token(), input_ != nullptr};
    auto opened = ScreenCastSession::open(
        busAddress_, choice, {}, [state = state_](bool waiting) { state->asking(waiting); });
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    auto& session = std::get<std::unique_ptr<ScreenCastSession>>(opened);
    monitor = session->streams().front();
    state_->shared(*monitor, session->restoreToken());
    std::lock_guard lock(state_->mutex);
    state_->kept = std::move(session);
  }
  return std::vector<CaptureDisplay>{{sharedMonitor, monitor->width, monitor->height}};
}

std::variant<std::shared_ptr<CaptureStream>, std::string> PortalScreenCapture::makeStream(
    DisplayId display, const CaptureConfiguration& configuration,
    std::shared_ptr<Executor> frameQueue, CaptureStreamCallbacks callbacks) {
  if (auto invalid = invalidStreamRequest(configuration, frameQueue)) return *invalid;
  if (display != sharedMonitor) return "Display " + std::to_string(display) + " is not available";
  PortalCaptureStream::Session session;
  session.busAddress = busAddress_;
  session.choice.cursor = cursorFor(configuration.showsCursor, cursorModes_, cursor_ != nullptr);
  if (session.choice.cursor == CastCursor::metadata) session.cursor = cursor_;
  session.choice.remoteDesktop = input_ != nullptr;
  session.input = input_;
  std::unique_ptr<ScreenCastSession> kept;
  {
    std::lock_guard lock(state_->mutex);
    kept = std::move(state_->kept);
    session.choice.restoreToken = state_->restoreToken;
  }
  // A stream that wants another cursor than the session kept has asks for a session of its own.
  if (session.choice.cursor == cursorFor(true, cursorModes_)) session.opened = std::move(kept);
  session.onShared = [state = state_](const CastStream& stream, const std::string& token) {
    state->shared(stream, token);
  };
  session.onAsking = [state = state_](bool waiting) { state->asking(waiting); };
  return std::make_shared<PortalCaptureStream>(std::move(session), configuration,
                                               std::move(frameQueue), std::move(callbacks));
}

}  // namespace orvel
