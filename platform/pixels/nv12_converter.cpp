#include "platform/pixels/nv12_converter.hpp"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVEL_NV12_X86 1
#endif

namespace orvel {

namespace {

// libyuv's RGB-to-YUV converters know only BT.601, so the BT.709 rows are our own.
constexpr double kr = 0.2126;
constexpr double kb = 0.0722;
constexpr double kg = 1 - kr - kb;
constexpr double lumaScale = 219.0 / 255.0;
constexpr double chromaScale = 224.0 / 255.0;

constexpr std::int32_t fixed(double v, double one) {
  return static_cast<std::int32_t>(v * one + (v < 0 ? -0.5 : 0.5));
}

// Scalar luma: 16 fraction bits.
constexpr std::uint32_t yR = fixed(kr * lumaScale, 65536);
constexpr std::uint32_t yG = fixed(kg * lumaScale, 65536);
constexpr std::uint32_t yB = fixed(kb * lumaScale, 65536);
constexpr std::uint32_t yOffset = (16u << 16) + (1u << 15);

// Chroma from the sum of a 2x2 block (four times the mean), so 18 bits go. Every coefficient
// fits 16 signed bits, so the SIMD rows use the same ones and give the same chroma.
constexpr std::int32_t uR = fixed(-kr / (2 * (1 - kb)) * chromaScale, 65536);
constexpr std::int32_t uB = fixed(0.5 * chromaScale, 65536);
constexpr std::int32_t uG = -uR - uB;  // grey stays exactly 128
constexpr std::int32_t vR = uB;
constexpr std::int32_t vB = fixed(-kb / (2 * (1 - kr)) * chromaScale, 65536);
constexpr std::int32_t vG = -vR - vB;
constexpr std::int32_t cOffset = (128 << 18) + (1 << 17);
static_assert(uB < 32768 && uG >= -32768 && uR >= -32768 && vG >= -32768 && vB >= -32768);

std::uint8_t lumaOf(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((yR * p[2] + yG * p[1] + yB * p[0] + yOffset) >> 16);
}

// b, g, r are sums of four samples.
void chromaOf(std::int32_t b, std::int32_t g, std::int32_t r, std::uint8_t* uv) {
  uv[0] = static_cast<std::uint8_t>((uR * r + uG * g + uB * b + cOffset) >> 18);
  uv[1] = static_cast<std::uint8_t>((vR * r + vG * g + vB * b + cOffset) >> 18);
}

// Pixels from (even) x on of two source rows: both luma rows and their chroma row. An odd last
// column counts twice; y1 is null for an odd last row, which then pairs with itself.
void scalarRows(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* y0,
                std::uint8_t* y1, std::uint8_t* uv, int x, int width) {
  for (int i = x; i < width; ++i) {
    y0[i] = lumaOf(row0 + 4 * i);
    if (y1) y1[i] = lumaOf(row1 + 4 * i);
  }
  for (; x < width; x += 2) {
    const std::uint8_t* a = row0 + 4 * x;
    const std::uint8_t* c = row1 + 4 * x;
    const int next = x + 1 < width ? 4 : 0;
    chromaOf(a[0] + a[next] + c[0] + c[next], a[1] + a[next + 1] + c[1] + c[next + 1],
             a[2] + a[next + 2] + c[2] + c[next + 2], uv + x);
  }
}

#ifdef ORVEL_NV12_X86

// SIMD luma multiplies 8-bit samples by 8-bit coefficients scaled by 256 (pmaddubsw). The
// coefficients are its unsigned operand, so samples go signed by subtracting 128 (an XOR),
// which the offset adds back: within 0.4 of the exact value, where 128 would allow 0.9.
constexpr int y8R = fixed(kr * lumaScale, 256);
constexpr int y8G = fixed(kg * lumaScale, 256);
constexpr int y8B = fixed(kb * lumaScale, 256);
static_assert(y8R + y8G < 256 && y8B + y8G < 256, "pair sums fit 16 signed bits");
constexpr int y8Coefficients = y8B | y8G << 8 | y8R << 16;
// Wraps past 32767; the rows add and shift it as unsigned 16-bit.
constexpr short y8Offset = static_cast<short>(128 * (y8R + y8G + y8B) + (16 << 8) + 128);

constexpr long long chromaCoefficients(std::int32_t b, std::int32_t g, std::int32_t r) {
  return static_cast<long long>(static_cast<std::uint16_t>(b)) |
         static_cast<long long>(static_cast<std::uint16_t>(g)) << 16 |
         static_cast<long long>(static_cast<std::uint16_t>(r)) << 32;
}

#define ORVEL_AVX2 __attribute__((target("avx2"), always_inline)) inline
#define ORVEL_SSE41 __attribute__((target("sse4.1"), always_inline)) inline

// 8 pixels' B, G, R, X each times its coefficient, then added per pixel: 32 luma samples.
ORVEL_AVX2 __m256i avx2Luma(const __m256i* p) {
  const __m256i coefficients = _mm256_set1_epi32(y8Coefficients);
  const __m256i signFlip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i round = _mm256_set1_epi16(y8Offset);
  __m256i dots[4];
  for (int k = 0; k < 4; ++k)
    dots[k] = _mm256_maddubs_epi16(coefficients, _mm256_xor_si256(p[k], signFlip));
  __m256i lo = _mm256_hadd_epi16(dots[0], dots[1]);
  __m256i hi = _mm256_hadd_epi16(dots[2], dots[3]);
  lo = _mm256_srli_epi16(_mm256_add_epi16(lo, round), 8);
  hi = _mm256_srli_epi16(_mm256_add_epi16(hi, round), 8);
  // hadd and pack work within 128-bit lanes; put the 4-pixel groups back in order.
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Sums of B, G, R, X over horizontal pixel pairs, exact in 16 bits: same-channel bytes of
// neighbours made adjacent, then pmaddubsw by ones.
ORVEL_AVX2 __m256i avx2PairSums(__m256i v) {
  const __m256i neighbours = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                              0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, neighbours), _mm256_set1_epi8(1));
}

// From 2x2 sums (B, G, R, X, two blocks per lane): per lane Cb, Cb, Cr, Cr as 32-bit.
ORVEL_AVX2 __m256i avx2Chroma(__m256i sums) {
  const __m256i cb = _mm256_set1_epi64x(chromaCoefficients(uB, uG, uR));
  const __m256i cr = _mm256_set1_epi64x(chromaCoefficients(vB, vG, vR));
  const __m256i cbcr = _mm256_hadd_epi32(_mm256_madd_epi16(sums, cb), _mm256_madd_epi16(sums, cr));
  return _mm256_srai_epi32(_mm256_add_epi32(cbcr, _mm256_set1_epi32(cOffset)), 18);
}

// 32 pixels of each row per step: luma of both rows, and Cb/Cr written interleaved.
__attribute__((target("avx2"))) int avx2Rows(const std::uint8_t* row0, const std::uint8_t* row1,
                                             std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* uv,
                                             int width) {
  const __m256i interleave = _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15,
                                              0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i a[4];
    __m256i b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 4 * x) + k);
      b[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 4 * x) + k);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), avx2Luma(a));
    if (y1) _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), avx2Luma(b));
    __m256i c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = avx2Chroma(_mm256_add_epi16(avx2PairSums(a[k]), avx2PairSums(b[k])));
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, interleave),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  return x;
}

// The same with 128-bit registers, 16 pixels per step, which need no lane reordering.
ORVEL_SSE41 __m128i sse41Luma(const __m128i* p) {
  const __m128i coefficients = _mm_set1_epi32(y8Coefficients);
  const __m128i signFlip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i round = _mm_set1_epi16(y8Offset);
  __m128i dots[4];
  for (int k = 0; k < 4; ++k)
    dots[k] = _mm_maddubs_epi16(coefficients, _mm_xor_si128(p[k], signFlip));
  __m128i lo = _mm_hadd_epi16(dots[0], dots[1]);
  __m128i hi = _mm_hadd_epi16(dots[2], dots[3]);
  lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 8);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 8);
  return _mm_packus_epi16(lo, hi);
}

ORVEL_SSE41 __m128i sse41PairSums(__m128i v) {
  const __m128i neighbours = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  return _mm_maddubs_epi16(_mm_shuffle_epi8(v, neighbours), _mm_set1_epi8(1));
}

ORVEL_SSE41 __m128i sse41Chroma(__m128i sums) {
  const __m128i cb = _mm_set1_epi64x(chromaCoefficients(uB, uG, uR));
  const __m128i cr = _mm_set1_epi64x(chromaCoefficients(vB, vG, vR));
  const __m128i cbcr = _mm_hadd_epi32(_mm_madd_epi16(sums, cb), _mm_madd_epi16(sums, cr));
  return _mm_srai_epi32(_mm_add_epi32(cbcr, _mm_set1_epi32(cOffset)), 18);
}

__attribute__((target("sse4.1"))) int sse41Rows(const std::uint8_t* row0, const std::uint8_t* row1,
                                                std::uint8_t* y0, std::uint8_t* y1,
                                                std::uint8_t* uv, int width) {
  const __m128i interleave = _mm_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i a[4];
    __m128i b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 4 * x) + k);
      b[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 4 * x) + k);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), sse41Luma(a));
    if (y1) _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), sse41Luma(b));
    __m128i c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = sse41Chroma(_mm_add_epi16(sse41PairSums(a[k]), sse41PairSums(b[k])));
    const __m128i packed =
        _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), _mm_shuffle_epi8(packed, interleave));
  }
  return x;
}

#undef ORVEL_AVX2
#undef ORVEL_SSE41

#endif  // ORVEL_NV12_X86

using SimdRows = int (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*,
                         std::uint8_t*, int);

SimdRows simdRowsFor(detail::Nv12Rows rows) {
#ifdef ORVEL_NV12_X86
  if (rows == detail::Nv12Rows::avx2) return avx2Rows;
  if (rows == detail::Nv12Rows::sse41) return sse41Rows;
#else
  (void)rows;
#endif
  return nullptr;
}

detail::Nv12Rows bestRows() {
  for (const auto rows : {detail::Nv12Rows::avx2, detail::Nv12Rows::sse41})
    if (detail::nv12RowsSupported(rows)) return rows;
  return detail::Nv12Rows::scalar;
}

}  // namespace

namespace detail {

bool nv12RowsSupported(Nv12Rows rows) {
#ifdef ORVEL_NV12_X86
  switch (rows) {
    case Nv12Rows::avx2:
      return __builtin_cpu_supports("avx2");
    case Nv12Rows::sse41:
      return __builtin_cpu_supports("sse4.1");
    case Nv12Rows::scalar:
      return true;
  }
  return false;
#else
  return rows == Nv12Rows::scalar;
#endif
}

void convertBgrxToNv12(const std::uint8_t* bgrx, int stride, PixelBuffer& out, Nv12Rows rows,
                       int top, int bottom) {
  const SimdRows simd = simdRowsFor(rows);
  const int width = out.width();
  const int height = std::min(bottom, out.height());
  std::uint8_t* luma = out.plane(0);
  std::uint8_t* chroma = out.plane(1);
  const int lumaStride = out.stride(0);
  const int chromaStride = out.stride(1);
  // One pass over the source: two rows at a time, both luma rows and their chroma row.
  for (int y = top & ~1; y < height; y += 2) {
    const std::uint8_t* row0 = bgrx + static_cast<std::ptrdiff_t>(y) * stride;
    const bool pair = y + 1 < height;
    const std::uint8_t* row1 = pair ? row0 + stride : row0;
    std::uint8_t* y0 = luma + static_cast<std::ptrdiff_t>(y) * lumaStride;
    std::uint8_t* y1 = pair ? y0 + lumaStride : nullptr;
    std::uint8_t* uv = chroma + static_cast<std::ptrdiff_t>(y / 2) * chromaStride;
    const int done = simd ? simd(row0, row1, y0, y1, uv, width) : 0;
    scalarRows(row0, row1, y0, y1, uv, done, width);
  }
}

}  // namespace detail

void convertBgrxToNv12(const std::uint8_t* bgrx, int stride, PixelBuffer& out) {
  convertBgrxToNv12Rows(bgrx, stride, out, 0, out.height());
}

void convertBgrxToNv12Rows(const std::uint8_t* bgrx, int stride, PixelBuffer& out, int top,
                           int bottom) {
  static const detail::Nv12Rows rows = bestRows();
  detail::convertBgrxToNv12(bgrx, stride, out, rows, top, bottom);
}

void copyNv12Rows(const PixelBuffer& from, PixelBuffer& to, int top, int bottom) {
  bottom = std::min(bottom, to.height());
  if (top >= bottom) return;
  // Rows are contiguous at one stride, so each plane's band is one copy.
  const auto stride = static_cast<std::size_t>(to.stride(0));
  std::memcpy(to.plane(0) + top * stride, from.plane(0) + top * stride,
              static_cast<std::size_t>(bottom - top) * stride);
  const int chromaTop = top / 2;
  const int chromaBottom = (bottom + 1) / 2;
  std::memcpy(to.plane(1) + chromaTop * stride, from.plane(1) + chromaTop * stride,
              static_cast<std::size_t>(chromaBottom - chromaTop) * stride);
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
