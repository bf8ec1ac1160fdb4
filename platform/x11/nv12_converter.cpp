#include "platform/x11/nv12_converter.hpp"

#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstring>

namespace orvel {

namespace {

// libyuv's RGB-to-YUV converters know only BT.601, so the BT.709 rows are our own, in fixed
// point with 16 fraction bits, written so that GCC vectorises them.
constexpr double kr = 0.2126;
constexpr double kb = 0.0722;
constexpr double kg = 1 - kr - kb;
constexpr double one = 65536;
constexpr double lumaScale = 219.0 / 255.0;
constexpr double chromaScale = 224.0 / 255.0;

constexpr std::int32_t fixed(double v) {
  return static_cast<std::int32_t>(v * one + (v < 0 ? -0.5 : 0.5));
}

constexpr std::uint32_t yR = fixed(kr * lumaScale);
constexpr std::uint32_t yG = fixed(kg * lumaScale);
constexpr std::uint32_t yB = fixed(kb * lumaScale);
constexpr std::uint32_t yOffset = (16u << 16) + (1u << 15);

// Chroma from the sum of a 2x2 block (four times the mean), so 18 bits go.
constexpr std::int32_t uR = fixed(-kr / (2 * (1 - kb)) * chromaScale);
constexpr std::int32_t uB = fixed(0.5 * chromaScale);
constexpr std::int32_t uG = -uR - uB;  // grey stays exactly 128
constexpr std::int32_t vR = uB;
constexpr std::int32_t vB = fixed(-kb / (2 * (1 - kr)) * chromaScale);
constexpr std::int32_t vG = -vR - vB;
constexpr std::int32_t cOffset = (128 << 18) + (1 << 17);

__attribute__((target_clones("avx2", "default"))) void lumaRow(const std::uint8_t* __restrict src,
                                                               std::uint8_t* __restrict dst,
                                                               int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t b = src[4 * x];
    const std::uint32_t g = src[4 * x + 1];
    const std::uint32_t r = src[4 * x + 2];
    dst[x] = static_cast<std::uint8_t>((yR * r + yG * g + yB * b + yOffset) >> 16);
  }
}

__attribute__((target_clones("avx2", "default"))) void chromaRow(
    const std::uint8_t* __restrict row0, const std::uint8_t* __restrict row1,
    std::uint8_t* __restrict uv, int pairs) {
  for (int x = 0; x < pairs; ++x) {
    const std::uint8_t* a = row0 + 8 * x;
    const std::uint8_t* c = row1 + 8 * x;
    const std::int32_t b = a[0] + a[4] + c[0] + c[4];
    const std::int32_t g = a[1] + a[5] + c[1] + c[5];
    const std::int32_t r = a[2] + a[6] + c[2] + c[6];
    uv[2 * x] = static_cast<std::uint8_t>((uR * r + uG * g + uB * b + cOffset) >> 18);
    uv[2 * x + 1] = static_cast<std::uint8_t>((vR * r + vG * g + vB * b + cOffset) >> 18);
  }
}

// The last column of an odd width: its single pixel counts twice.
void chromaTail(const std::uint8_t* a, const std::uint8_t* c, std::uint8_t* uv) {
  const std::int32_t b = 2 * (a[0] + c[0]);
  const std::int32_t g = 2 * (a[1] + c[1]);
  const std::int32_t r = 2 * (a[2] + c[2]);
  uv[0] = static_cast<std::uint8_t>((uR * r + uG * g + uB * b + cOffset) >> 18);
  uv[1] = static_cast<std::uint8_t>((vR * r + vG * g + vB * b + cOffset) >> 18);
}

}  // namespace

void convertBgrxToNv12(const std::uint8_t* bgrx, int stride, PixelBuffer& out) {
  const int width = out.width();
  const int height = out.height();
  std::uint8_t* luma = out.plane(0);
  std::uint8_t* chroma = out.plane(1);
  const int lumaStride = out.stride(0);
  const int chromaStride = out.stride(1);
  for (int y = 0; y < height; y += 2) {
    const std::uint8_t* row0 = bgrx + static_cast<std::ptrdiff_t>(y) * stride;
    // An odd last row pairs with itself.
    const std::uint8_t* row1 = y + 1 < height ? row0 + stride : row0;
    lumaRow(row0, luma + static_cast<std::ptrdiff_t>(y) * lumaStride, width);
    if (y + 1 < height)
      lumaRow(row1, luma + static_cast<std::ptrdiff_t>(y + 1) * lumaStride, width);
    std::uint8_t* uv = chroma + static_cast<std::ptrdiff_t>(y / 2) * chromaStride;
    chromaRow(row0, row1, uv, width / 2);
    if (width % 2) chromaTail(row0 + 4 * (width - 1), row1 + 4 * (width - 1), uv + width - 1);
  }
}

void Nv12Converter::convert(const std::uint8_t* bgrx, int stride, int width, int height,
                            PixelBuffer& out) {
  if (width == out.width() && height == out.height()) {
    convertBgrxToNv12(bgrx, stride, out);
    return;
  }
  const int scaledStride = 4 * out.width();
  scaled_.resize(static_cast<std::size_t>(scaledStride) * out.height());
  libyuv::ARGBScale(bgrx, stride, width, height, scaled_.data(), scaledStride, out.width(),
                    out.height(), libyuv::kFilterBilinear);
  convertBgrxToNv12(scaled_.data(), scaledStride, out);
}

}  // namespace orvel
