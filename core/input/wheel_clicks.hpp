#pragma once
// Turns pixel scroll deltas into whole wheel clicks, carrying the remainder to the next delta
// so that many small trackpad deltas still scroll. Threading: confined to its owner.
#include <cstdint>

namespace orvel {

class WheelClicks {
 public:
  // Pixels one wheel click stands for: about three text lines, as X clients scroll per click.
  static constexpr std::int64_t pixelsPerClick = 40;

  // Whole clicks for delta added to the remainder; the sign gives the direction.
  std::int64_t add(std::int32_t pixels);
  std::int64_t remainder() const { return remainder_; }

 private:
  std::int64_t remainder_ = 0;
};

}  // namespace orvel
