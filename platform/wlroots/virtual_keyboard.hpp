#pragma once
// One zwp_virtual_keyboard_v1 for a whole session, with a US keymap made by libxkbcommon. Keys
// are evdev codes; the keyboard keeps which are down and the xkb state they make, and sends the
// modifiers that state gives after each key that changes them. A new keymap costs the next key
// (the compositor is still switching keyboards), so the keymap goes up once and nothing is sent
// before the compositor has answered it.
// Not thread-safe: its owner serialises the calls.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>

struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace orvel {

class WaylandConnection;

class VirtualKeyboard {
 public:
  // The keyboard on the connection's seat, its keymap uploaded and answered; or why not.
  static std::variant<std::unique_ptr<VirtualKeyboard>, std::string> create(
      WaylandConnection& connection);
  ~VirtualKeyboard();
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // Queues a press or release; a press of a key already down, or a release of one that is up,
  // is ignored.
  void key(std::uint32_t evdevCode, bool down);
  bool isDown(std::uint32_t evdevCode) const { return down_.contains(evdevCode); }
  const std::set<std::uint32_t>& keysDown() const { return down_; }
  // Queues the release of every key down.
  void releaseAll();

 private:
  VirtualKeyboard() = default;
  void sendModifiers();

  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::set<std::uint32_t> down_;
  std::uint32_t depressed_ = 0;
  std::uint32_t latched_ = 0;
  std::uint32_t locked_ = 0;
  std::uint32_t group_ = 0;
};

// Milliseconds of a monotonic clock, the time stamp of synthetic input events.
std::uint32_t inputEventTime();

}  // namespace orvel
