#include "core/codec/changed_macroblocks.hpp"

#include <algorithm>
#include <cstring>

namespace orvel {

int constantMacroblocks(const PixelBuffer& now, const PixelBuffer& before,
                        std::span<std::uint8_t> constant, const std::vector<RowBand>* rows) {
  const int columns = (now.width() + 15) / 16;
  const int total = columns * ((now.height() + 15) / 16);
  if (now.width() != before.width() || now.height() != before.height()) {
    std::fill(constant.begin(), constant.end(), 0);
    return total;
  }
  std::fill(constant.begin(), constant.end(), 1);
  int changed = 0;
  const auto compare = [&](int plane, int first, int end) {
    // A block spans 16 luma rows and 8 chroma rows, and 16 bytes of either row.
    const int span = plane == 0 ? 16 : 8;
    const int bytes = now.rowBytes(plane);
    for (int y = first; y < end; ++y) {
      const std::uint8_t* a = now.plane(plane) + static_cast<std::size_t>(y) * now.stride(plane);
      const std::uint8_t* b =
          before.plane(plane) + static_cast<std::size_t>(y) * before.stride(plane);
      if (std::memcmp(a, b, static_cast<std::size_t>(bytes)) == 0) continue;
      std::uint8_t* flags = constant.data() + static_cast<std::ptrdiff_t>(y / span) * columns;
      for (int column = 0; column < columns; ++column) {
        if (!flags[column]) continue;
        const int left = column * 16;
        // A whole block's 16 bytes compare inline; only a partial last block needs the call.
        const bool differs =
            left + 16 <= bytes
                ? std::memcmp(a + left, b + left, 16) != 0
                : std::memcmp(a + left, b + left, static_cast<std::size_t>(bytes - left)) != 0;
        if (differs) {
          flags[column] = 0;
          ++changed;
        }
      }
    }
  };
  if (!rows) {
    compare(0, 0, now.rows(0));
    compare(1, 0, now.rows(1));
    return changed;
  }
  for (const auto& band : *rows) {
    const int top = std::clamp(band.top, 0, now.height());
    const int bottom = std::clamp(band.bottom, top, now.height());
    compare(0, top, bottom);
    compare(1, top / 2, (bottom + 1) / 2);
  }
  return changed;
}

}  // namespace orvel
