#pragma once
// BGRX screen pixels (X11's 32-bit TrueColor layout, byte order B, G, R, X) to NV12 with the
// BT.709 matrix in video range, scaled to the buffer's size when the sizes differ.
// Not thread-safe: each capture thread owns one (it keeps a scratch image for scaling).
#include <cstdint>
#include <limits>
#include <vector>

#include "core/codec/pixel_buffer.hpp"

namespace orvel {

class Nv12Converter {
 public:
  void convert(const std::uint8_t* bgrx, int stride, int width, int height, PixelBuffer& out);

 private:
  std::vector<std::uint8_t> scaled_;
};

// The colour pass alone, with no scaling: width x height BGRX into out of the same size.
// Picks the fastest rows this CPU runs.
void convertBgrxToNv12(const std::uint8_t* bgrx, int stride, PixelBuffer& out);

// Only rows [top, bottom) of the same pass (top even); bgrx still points at row 0.
void convertBgrxToNv12Rows(const std::uint8_t* bgrx, int stride, PixelBuffer& out, int top,
                           int bottom);

// Rows [top, bottom) of both planes from a buffer of the same size (top even).
void copyNv12Rows(const PixelBuffer& from, PixelBuffer& to, int top, int bottom);

// Each set of rows on its own, so that tests and benchmarks cover them all.
namespace detail {
enum class Nv12Rows { scalar, sse41, avx2 };
bool nv12RowsSupported(Nv12Rows rows);
void convertBgrxToNv12(const std::uint8_t* bgrx, int stride, PixelBuffer& out, Nv12Rows rows,
                       int top = 0, int bottom = std::numeric_limits<int>::max());
}  // namespace detail

}  // namespace orvel
