#pragma once
// Synthetic events through the wlroots virtual pointer and virtual keyboard, on a connection of
// their own. The pointer is tied to one output and moves absolutely within it: global points
// are taken relative to the output's bounds. Buttons are evdev buttons; scroll deltas become
// wheel clicks of 15 units with their discrete steps. Keys are the Mac code's key place on a US
// keymap; modifier flags of key, button and scroll events are realised by pressing and
// releasing modifier keys around the event, as on X11; Caps Lock is realised through Shift on
// letters, so the keyboard's lock stays off. A held key's repeat is left to the client, as
// Wayland clients repeat held keys themselves. What is held when the object goes is released.
// Events that find the compositor gone are dropped.
// Thread-safe: one mutex around the connection.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/input/wheel_clicks.hpp"
#include "platform/geometry.hpp"
#include "platform/input_events.hpp"
#include "platform/linux/evdev_modifiers.hpp"

struct zwlr_virtual_pointer_v1;

namespace orvel {

class WaylandConnection;
class VirtualKeyboard;

class WlrootsInputEvents final : public InputEvents {
 public:
  // outputId is the output's global name on the connection; bounds its place in global points.
  static std::variant<std::unique_ptr<WlrootsInputEvents>, std::string> open(
      std::unique_ptr<WaylandConnection> connection, std::uint32_t outputId, Rect bounds);
  // A pointer that spans every output: global points are places in the layout, whose extent is
  // read again at each move as outputs come, go and change.
  static std::variant<std::unique_ptr<WlrootsInputEvents>, std::string> openForLayout(
      std::unique_ptr<WaylandConnection> connection);
  ~WlrootsInputEvents() override;

  void movePointer(double x, double y, std::optional<PointerButton> dragging,
                   std::uint64_t flags) override;
  void pressButton(PointerButton button, bool down, double x, double y, std::int64_t clickState,
                   std::uint64_t flags) override;
  void scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) override;
  void pressKey(std::uint16_t macKeyCode, bool down, bool autorepeat, std::uint64_t flags) override;

 private:
  WlrootsInputEvents(std::unique_ptr<WaylandConnection> connection, std::optional<Rect> bounds);
  static std::optional<std::string> addKeyboard(WlrootsInputEvents& events);
  // Where the pointer moves: the output's bounds, or the layout's.
  Rect extent() const;
  // Runs what the compositor sent; false once it is gone.
  bool usable();
  std::vector<EvdevModifiers::Step> realise(bool shift, std::uint64_t flags);
  void undo(const std::vector<EvdevModifiers::Step>& steps);
  void moveTo(double x, double y);
  void flush();

  std::mutex mutex_;
  const std::unique_ptr<WaylandConnection> connection_;
  const std::optional<Rect> bounds_;  // absent: the whole layout
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  std::unique_ptr<VirtualKeyboard> keyboard_;
  std::set<std::uint32_t> buttons_;  // evdev buttons down
  WheelClicks vertical_;
  WheelClicks horizontal_;
};

}  // namespace orvel
