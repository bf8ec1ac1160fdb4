#pragma once
// About how many 16x16 macroblocks of a picture differ from the picture before, read cheaply:
// four luma rows of every sixteen are compared, whole rows first and 16-byte columns only where a
// row differs. An estimate (a change between the sampled rows is missed) for predicting a
// frame's size, never a promise that a block is unchanged.
#include "core/codec/pixel_buffer.hpp"

namespace orvel {

int changedMacroblocks(const PixelBuffer& now, const PixelBuffer& before);

inline int macroblocksOf(const PixelBuffer& picture) {
  return ((picture.width() + 15) / 16) * ((picture.height() + 15) / 16);
}

}  // namespace orvel
