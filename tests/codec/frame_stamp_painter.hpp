#pragma once
// Paints a frame stamp into a picture's luma, as the benchmark's mover draws it on screen.
#include <cstring>

#include "core/codec/frame_stamp.hpp"

namespace orvel {

inline void paintFrameStamp(PixelBuffer& picture, const FrameStamp::Place& place,
                            std::uint64_t value) {
  const auto cells = FrameStamp::cells(value);
  for (int row = 0; row < FrameStamp::rows; ++row)
    for (int column = 0; column < FrameStamp::columns; ++column) {
      const std::uint8_t luma = cells[row * FrameStamp::columns + column] ? 235 : 16;
      for (int y = 0; y < place.cell; ++y)
        std::memset(
            picture.plane(0) +
                static_cast<std::ptrdiff_t>(place.y + row * place.cell + y) * picture.stride(0) +
                place.x + column * place.cell,
            luma, static_cast<std::size_t>(place.cell));
    }
}

}  // namespace orvel
