#include "core/codec/changed_macroblocks.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvel {

int changedMacroblocks(const PixelBuffer& now, const PixelBuffer& before) {
  if (now.width() != before.width() || now.height() != before.height()) return macroblocksOf(now);
  const int width = now.width();
  const int columns = (width + 15) / 16;
  std::vector<bool> changed(static_cast<std::size_t>(columns));
  int count = 0;
  for (int top = 0; top < now.height(); top += 16) {
    std::fill(changed.begin(), changed.end(), false);
    for (int y = top + 2; y < std::min(top + 16, now.height()); y += 4) {
      const std::uint8_t* a = now.plane(0) + static_cast<std::size_t>(y) * now.stride(0);
      const std::uint8_t* b = before.plane(0) + static_cast<std::size_t>(y) * before.stride(0);
      if (std::memcmp(a, b, static_cast<std::size_t>(width)) == 0) continue;
      for (int column = 0; column < columns; ++column) {
        const int left = column * 16;
        if (!changed[column] &&
            std::memcmp(a + left, b + left, static_cast<std::size_t>(std::min(16, width - left))))
          changed[column] = true;
      }
    }
    count += static_cast<int>(std::count(changed.begin(), changed.end(), true));
  }
  return count;
}

}  // namespace orvel
