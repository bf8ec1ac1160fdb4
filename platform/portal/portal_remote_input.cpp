#include "platform/portal/portal_remote_input.hpp"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string_view>
#include <thread>

#include "platform/portal/screencast_session.hpp"

namespace orvel {

namespace {

constexpr std::uint32_t pressed = 1;
constexpr std::uint32_t released = 0;
constexpr std::uint32_t verticalAxis = 0;
constexpr std::uint32_t horizontalAxis = 1;
// Events that may wait to be sent: about a second of pointer motion at its fastest.
constexpr std::size_t queueLimit = 256;
// A pause after which the compositor loses the next event.
constexpr auto idle = std::chrono::milliseconds(200);
// How long the compositor takes to turn from one device to the other.
constexpr auto deviceSwitch = std::chrono::milliseconds(50);
// How long a session's end waits for its last events (a stuck portal answers none).
constexpr auto flushPatience = std::chrono::seconds(3);

}  // namespace

PortalRemoteInput::PortalRemoteInput() : thread_("portal input", queueLimit) {}

PortalRemoteInput::~PortalRemoteInput() {
  thread_.stop();
}

void PortalRemoteInput::attach(ScreenCastSession& session) {
  if (!session.controlsInput()) return;
  {
    std::lock_guard lock(sending_);
    live_ = &session;
  }
  std::lock_guard lock(mutex_);
  releaseHeld();
  session_ = &session;
}

void PortalRemoteInput::detach(const ScreenCastSession& session) {
  {
    std::lock_guard lock(mutex_);
    if (session_ != &session) return;
    releaseHeld();
    session_ = nullptr;
  }
  auto sent = std::make_shared<std::promise<void>>();
  auto done = sent->get_future();
  if (thread_.post([sent] { sent->set_value(); })) done.wait_for(flushPatience);
  std::lock_guard lock(sending_);
  live_ = nullptr;
}

void PortalRemoteInput::post(const char* method, GVariant* arguments) {
  std::shared_ptr<GVariant> owned(g_variant_ref_sink(arguments), g_variant_unref);
  thread_.post([this, session = session_, method, owned] {
    std::lock_guard lock(sending_);
    // A session detached meanwhile may be gone.
    if (live_ != session) return;
    const bool keyboard = std::string_view(method) == "NotifyKeyboardKeycode";
    const auto now = std::chrono::steady_clock::now();
    if (session != lastSession_ || keyboard != lastKeyboard_ || now - lastSent_ > idle) {
      // Mutter loses the first events after a pause or after the input turned from the pointer
      // to the keyboard or back: one that changes nothing goes first, and a moment after it.
      if (keyboard) {
        session->notify("NotifyKeyboardKeycode", g_variant_new("(iu)", KEY_RIGHTSHIFT, pressed));
        session->notify("NotifyKeyboardKeycode", g_variant_new("(iu)", KEY_RIGHTSHIFT, released));
      } else {
        session->notify("NotifyPointerMotion", g_variant_new("(dd)", 0.0, 0.0));
      }
      std::this_thread::sleep_for(deviceSwitch);
      lastSession_ = session;
      lastKeyboard_ = keyboard;
    }
    session->notify(method, owned.get());
    lastSent_ = std::chrono::steady_clock::now();
  });
}

std::optional<Rect> PortalRemoteInput::monitor() {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  const auto& stream = session_->streams().front();
  return Rect{{0, 0}, {static_cast<double>(stream.width), static_cast<double>(stream.height)}};
}

void PortalRemoteInput::moveTo(double x, double y) {
  std::lock_guard lock(mutex_);
  if (!session_) return;
  const auto& stream = session_->streams().front();
  const auto place = [](double value, int size) {
    return std::clamp(value, 0.0, std::max(0.0, size - 1.0));
  };
  post("NotifyPointerMotionAbsolute",
       g_variant_new("(udd)", stream.node, place(x, stream.width), place(y, stream.height)));
}

void PortalRemoteInput::button(std::uint32_t evdevButton, bool down) {
  std::lock_guard lock(mutex_);
  if (!session_ || buttons_.contains(evdevButton) == down) return;
  if (down)
    buttons_.insert(evdevButton);
  else
    buttons_.erase(evdevButton);
  post("NotifyPointerButton",
       g_variant_new("(iu)", static_cast<std::int32_t>(evdevButton), down ? pressed : released));
}

void PortalRemoteInput::wheel(std::int32_t downClicks, std::int32_t rightClicks) {
  std::lock_guard lock(mutex_);
  if (!session_) return;
  if (downClicks != 0)
    post("NotifyPointerAxisDiscrete", g_variant_new("(ui)", verticalAxis, downClicks));
  if (rightClicks != 0)
    post("NotifyPointerAxisDiscrete", g_variant_new("(ui)", horizontalAxis, rightClicks));
}

void PortalRemoteInput::key(std::uint32_t evdevCode, bool down) {
  std::lock_guard lock(mutex_);
  if (!session_) return;
  if (down)
    keys_.insert(evdevCode);
  else
    keys_.erase(evdevCode);
  post("NotifyKeyboardKeycode",
       g_variant_new("(iu)", static_cast<std::int32_t>(evdevCode), down ? pressed : released));
}

bool PortalRemoteInput::isKeyDown(std::uint32_t evdevCode) {
  std::lock_guard lock(mutex_);
  return keys_.contains(evdevCode);
}

void PortalRemoteInput::releaseAll() {
  std::lock_guard lock(mutex_);
  releaseHeld();
}

void PortalRemoteInput::releaseHeld() {
  if (session_) {
    for (const auto button : buttons_)
      post("NotifyPointerButton",
           g_variant_new("(iu)", static_cast<std::int32_t>(button), released));
    for (const auto code : keys_)
      post("NotifyKeyboardKeycode",
           g_variant_new("(iu)", static_cast<std::int32_t>(code), released));
  }
  buttons_.clear();
  keys_.clear();
}

}  // namespace orvel
