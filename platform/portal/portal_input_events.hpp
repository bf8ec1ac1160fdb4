#pragma once
// Synthetic events through the RemoteDesktop portal, on the session the screen capture runs
// (one dialog grants both): the pointer moves absolutely on the shared monitor, whose global
// points are its own (it is the only display, at the origin). Buttons are evdev buttons; scroll
// deltas become wheel clicks; keys are the Mac code's key place on a US keymap, with modifier
// flags realised by pressing and releasing modifier keys around the event as on wlroots. Held
// keys repeat in the client. What is held is released when this goes and when the session
// ends or is lost; events without a session are dropped. No call waits for the compositor.
// Thread-safe: one mutex orders each event's keys.
#include <memory>
#include <mutex>

#include "core/input/wheel_clicks.hpp"
#include "platform/input_events.hpp"

namespace orvel {

class PortalRemoteInput;

class PortalInputEvents final : public InputEvents {
 public:
  explicit PortalInputEvents(std::shared_ptr<PortalRemoteInput> input);
  ~PortalInputEvents() override;

  void movePointer(double x, double y, std::optional<PointerButton> dragging,
                   std::uint64_t flags) override;
  void pressButton(PointerButton button, bool down, double x, double y, std::int64_t clickState,
                   std::uint64_t flags) override;
  void scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) override;
  void pressKey(std::uint16_t macKeyCode, bool down, bool autorepeat, std::uint64_t flags) override;

 private:
  std::mutex mutex_;
  const std::shared_ptr<PortalRemoteInput> input_;
  WheelClicks vertical_;
  WheelClicks horizontal_;
};

}  // namespace orvel
