#pragma once
// Which 16x16 macroblocks of a picture equal the picture before's, for an encoder that skips
// unchanged blocks without analysis and predicts a frame's size from the changed ones.
#include <cstdint>
#include <span>
#include <vector>

#include "core/codec/frame_change.hpp"
#include "core/codec/pixel_buffer.hpp"

namespace orvel {

// Exactly which macroblocks equal the picture before's in every luma and chroma byte: sets one
// flag per block (raster order; constant holds macroblocksOf(now)), 1 where the block is
// unchanged, and returns how many changed. Rows that match whole are passed over; only differing
// rows are read by block. Pictures of different sizes have every block changed. Given rows, only
// those luma rows and the chroma rows they cover are compared: the caller knows no other changed.
int constantMacroblocks(const PixelBuffer& now, const PixelBuffer& before,
                        std::span<std::uint8_t> constant,
                        const std::vector<RowBand>* rows = nullptr);

inline int macroblocksOf(const PixelBuffer& picture) {
  return ((picture.width() + 15) / 16) * ((picture.height() + 15) / 16);
}

}  // namespace orvel
