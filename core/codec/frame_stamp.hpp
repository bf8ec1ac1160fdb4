#pragma once
// A 64-bit value drawn into a picture as square black and white cells that survive lossy video,
// so that a benchmark's mover can show its drawing time and a client read it back from a
// decoded picture. The grid is 10 cells wide and 12 high: a ring of alternating guard cells
// (white at the top-left corner) around 64 value cells (most significant bit first, row after
// row) and 16 cells of the value's CRC-16. A half-drawn, blurred or misplaced code fails the
// guard, the CRC or the black/white margin and reads as nothing. Pure functions.
#include <array>
#include <cstdint>
#include <optional>

#include "core/codec/pixel_buffer.hpp"

namespace orvel::FrameStamp {

inline constexpr int columns = 10;
inline constexpr int rows = 12;

// Where a code lies in a picture: its top-left pixel and the side of one cell in pixels.
struct Place {
  int x = 0;
  int y = 0;
  int cell = 16;
};

// The cells of value's code, row after row: true for white.
std::array<bool, columns * rows> cells(std::uint64_t value);

// The value whose code lies at place in picture's luma; nothing when the code lies outside the
// picture or is not a clean, whole code.
std::optional<std::uint64_t> read(const PixelBuffer& picture, const Place& place);

}  // namespace orvel::FrameStamp
