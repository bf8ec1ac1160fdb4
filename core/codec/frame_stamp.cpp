#include "core/codec/frame_stamp.hpp"

extern "C" {
#include <libavutil/crc.h>
}

namespace orvel::FrameStamp {

namespace {

constexpr int valueBits = 64;
constexpr int checkBits = 16;
// Video-range luma is 16 for black and 235 for white; a cell nearer the middle than these
// margins is too blurred to trust.
constexpr int darkest = 100;
constexpr int lightest = 150;

bool isGuard(int row, int column) {
  return row == 0 || row == rows - 1 || column == 0 || column == columns - 1;
}

std::uint16_t check(std::uint64_t value) {
  std::array<std::uint8_t, 8> bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  return static_cast<std::uint16_t>(
      av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, bytes.data(), bytes.size()));
}

}  // namespace

std::array<bool, columns * rows> cells(std::uint64_t value) {
  std::array<bool, columns * rows> out{};
  const std::uint16_t sum = check(value);
  int bit = 0;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      bool& white = out[row * columns + column];
      if (isGuard(row, column)) {
        white = (row + column) % 2 == 0;
      } else if (bit < valueBits) {
        white = (value >> (valueBits - 1 - bit++)) & 1;
      } else {
        white = (sum >> (checkBits - 1 - (bit++ - valueBits))) & 1;
      }
    }
  return out;
}

std::optional<std::uint64_t> read(const PixelBuffer& picture, const Place& place) {
  // Compared by division first, so that no size from a command line overflows.
  if (place.cell < 4 || place.x < 0 || place.y < 0 || place.cell > picture.width() / columns ||
      place.cell > picture.height() / rows || place.x > picture.width() - columns * place.cell ||
      place.y > picture.height() - rows * place.cell)
    return std::nullopt;
  // The middle half of each cell: its edges blur into the neighbours.
  const int inset = place.cell / 4;
  const int side = place.cell - 2 * inset;
  std::uint64_t value = 0;
  std::uint16_t sum = 0;
  int bit = 0;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const int left = place.x + column * place.cell + inset;
      const int top = place.y + row * place.cell + inset;
      int total = 0;
      for (int y = top; y < top + side; ++y) {
        const std::uint8_t* line =
            picture.plane(0) + static_cast<std::ptrdiff_t>(y) * picture.stride(0);
        for (int x = left; x < left + side; ++x) total += line[x];
      }
      const int mean = total / (side * side);
      if (mean > darkest && mean < lightest) return std::nullopt;
      const bool white = mean >= lightest;
      if (isGuard(row, column)) {
        if (white != ((row + column) % 2 == 0)) return std::nullopt;
      } else if (bit < valueBits) {
        value |= std::uint64_t{white} << (valueBits - 1 - bit++);
      } else {
        sum = static_cast<std::uint16_t>(
            sum | (unsigned{white} << (checkBits - 1 - (bit++ - valueBits))));
      }
    }
  if (sum != check(value)) return std::nullopt;
  return value;
}

}  // namespace orvel::FrameStamp
