#include "core/codec/changed_macroblocks.hpp"

#include <algorithm>
#include <cstring>

namespace orvel {

int constantMacroblocks(const PixelBuffer& now, const PixelBuffer& before,
                        std::span<std::uint8_t> constant) {
  const int columns = (now.width() + 15) / 16;
  const int blockRows = (now.height() + 15) / 16;
  const int total = columns * blockRows;
  if (now.width() != before.width() || now.height() != before.height()) {
    std::fill(constant.begin(), constant.end(), 0);
    return total;
  }
  std::fill(constant.begin(), constant.end(), 1);
  int changed = 0;
  for (int blockRow = 0; blockRow < blockRows; ++blockRow) {
    std::uint8_t* flags = constant.data() + static_cast<std::ptrdiff_t>(blockRow) * columns;
    for (int plane = 0; plane < PixelBuffer::planeCount; ++plane) {
      // A block spans 16 luma rows and 8 chroma rows, and 16 bytes of either row.
      const int span = plane == 0 ? 16 : 8;
      const int bytes = now.rowBytes(plane);
      const int end = std::min((blockRow + 1) * span, now.rows(plane));
      for (int y = blockRow * span; y < end; ++y) {
        const std::uint8_t* a = now.plane(plane) + static_cast<std::size_t>(y) * now.stride(plane);
        const std::uint8_t* b =
            before.plane(plane) + static_cast<std::size_t>(y) * before.stride(plane);
        if (std::memcmp(a, b, static_cast<std::size_t>(bytes)) == 0) continue;
        for (int column = 0; column < columns; ++column) {
          const int left = column * 16;
          if (flags[column] && std::memcmp(a + left, b + left,
                                           static_cast<std::size_t>(std::min(16, bytes - left)))) {
            flags[column] = 0;
            ++changed;
          }
        }
      }
    }
  }
  return changed;
}

}  // namespace orvel
