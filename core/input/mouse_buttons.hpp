#pragma once
// Turns the client's pointer-button bit mask into presses, releases and the navigation keys of
// the back and forward buttons. Plain value without locking.
#include <cstdint>
#include <set>
#include <vector>

namespace orvel {

class MouseButtons {
 public:
  static constexpr int trackedButtons = 5;         // bits 0-4; higher bits are ignored
  static constexpr int pointerButtons = 3;         // 0 left, 1 right, 2 middle
  static constexpr std::uint16_t backKey = 33;     // left bracket, for button 3
  static constexpr std::uint16_t forwardKey = 30;  // right bracket, for button 4

  // What one mask update changed.
  struct Changes {
    std::vector<int> down;                      // pointer buttons newly pressed, ascending
    std::vector<int> up;                        // pointer buttons newly released, ascending
    std::vector<std::uint16_t> navigationKeys;  // one per newly pressed button 3 or 4
    friend bool operator==(const Changes&, const Changes&) = default;
  };

  Changes update(std::uint64_t mask);
  Changes release() { return update(0); }
  std::set<int> held() const;

 private:
  std::uint8_t held_ = 0;
};

}  // namespace orvel
