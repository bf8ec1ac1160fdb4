#pragma once
// The keyboard and pointer of the remote-desktop session that the screen capture runs: the
// capture attaches its session while it streams and detaches it before the session closes;
// events sent meanwhile go to that session, others are dropped. What is held (keys, buttons) is
// remembered, and released when the session is detached, whether it ends or was lost.
// The portal runs the calls it gets in parallel, so they are sent one at a time, each after the
// answer to the one before, on a thread of their own: posting an event never waits.
// Thread-safe: one mutex for what is held and the session events go to, another held by the
// sending thread while it uses the session.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "core/runtime/request_thread.hpp"
#include "platform/geometry.hpp"

using GVariant = struct _GVariant;

namespace orvel {

class ScreenCastSession;

class PortalRemoteInput {
 public:
  PortalRemoteInput();
  ~PortalRemoteInput();
  PortalRemoteInput(const PortalRemoteInput&) = delete;
  PortalRemoteInput& operator=(const PortalRemoteInput&) = delete;

  // Only a session whose user granted the keyboard and pointer is used.
  void attach(ScreenCastSession& session);
  // Releases what is held through the session, then forgets it once the calls posted for it
  // were sent (or a while passed); another session is left alone.
  void detach(const ScreenCastSession& session);
  // The monitor the attached session shares, in its own points; nothing without one.
  std::optional<Rect> monitor();

  // Absolute, in the monitor's points (clamped to it).
  void moveTo(double x, double y);
  void button(std::uint32_t evdevButton, bool down);
  // Wheel clicks, which the compositor turns into its own scroll distance as for a mouse wheel;
  // its axes grow down and to the right.
  void wheel(std::int32_t downClicks, std::int32_t rightClicks);
  void key(std::uint32_t evdevCode, bool down);
  bool isKeyDown(std::uint32_t evdevCode);
  void releaseAll();

 private:
  // Under mutex_.
  void releaseHeld();
  void post(const char* method, GVariant* arguments);

  std::mutex mutex_;
  ScreenCastSession* session_ = nullptr;  // where events are posted
  std::mutex sending_;
  ScreenCastSession* live_ = nullptr;  // under sending_: the session calls may use
  // Under sending_: the device the last call went to.
  const ScreenCastSession* lastSession_ = nullptr;
  bool lastKeyboard_ = false;
  std::chrono::steady_clock::time_point lastSent_;
  std::set<std::uint32_t> keys_;
  std::set<std::uint32_t> buttons_;
  // Last: it stops before the rest goes.
  RequestThread thread_;
};

}  // namespace orvel
