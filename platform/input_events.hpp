#pragma once
// Synthetic pointer, scroll and keyboard events posted into the desktop's input stream as if
// they came from hardware. Positions are global display points (platform/geometry.hpp); keys
// are Mac virtual key codes 0–127; flags is the Mac modifier flag word (only bits 16–23 count).
// Contract: nothing is reported back; an event the backend cannot make is dropped.
// Thread-safe: any thread may post.
#include <cstdint>
#include <optional>

namespace orvel {

enum class PointerButton { left, right, other };

// The modifier bits of the flag word.
namespace modifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t function = 0x800000;
inline constexpr std::uint64_t all = 0xFF0000;
}  // namespace modifierFlag

class InputEvents {
 public:
  virtual ~InputEvents() = default;
  // Moves the pointer; dragging names the held button that makes it a drag.
  virtual void movePointer(double x, double y, std::optional<PointerButton> dragging,
                           std::uint64_t flags) = 0;
  // A press or release at (x, y). clickState is the click's place in a run of quick clicks
  // (1, 2, 3), or 0 for none.
  virtual void pressButton(PointerButton button, bool down, double x, double y,
                           std::int64_t clickState, std::uint64_t flags) = 0;
  // Pixel deltas where the pointer is; positive y scrolls up, positive x scrolls left.
  virtual void scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) = 0;
  virtual void pressKey(std::uint16_t macKeyCode, bool down, bool autorepeat,
                        std::uint64_t flags) = 0;
};

}  // namespace orvel
