#include "platform/pixels/nv12_converter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orvel {
namespace {

using detail::Nv12Rows;

constexpr double kr = 0.2126;
constexpr double kb = 0.0722;

// BT.709 video range from the definition, in doubles: Y from one pixel, Cb and Cr from the
// mean of B, G and R over the 2x2 block, an odd last column or row counting twice.
struct Reference {
  const std::uint8_t* bgrx;
  int stride;
  int width;
  int height;

  const std::uint8_t* at(int x, int y) const {
    return bgrx + static_cast<std::ptrdiff_t>(std::min(y, height - 1)) * stride +
           4 * std::min(x, width - 1);
  }
  static double luma(double b, double g, double r) { return kr * r + (1 - kr - kb) * g + kb * b; }
  double y(int x, int yy) const {
    const auto* p = at(x, yy);
    return 16 + 219.0 / 255 * luma(p[0], p[1], p[2]);
  }
  void uv(int cx, int cy, double& u, double& v) const {
    double b = 0;
    double g = 0;
    double r = 0;
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        const auto* p = at(2 * cx + dx, 2 * cy + dy);
        b += p[0] / 4.0;
        g += p[1] / 4.0;
        r += p[2] / 4.0;
      }
    }
    const double l = luma(b, g, r);
    u = 128 + 224.0 / 255 * (b - l) / (2 * (1 - kb));
    v = 128 + 224.0 / 255 * (r - l) / (2 * (1 - kr));
  }
};

constexpr std::uint8_t kUntouched = 0xa5;

// Every sample within 1 of the reference, rounded; and nothing written past a row's bytes.
void expectMatchesReference(const PixelBuffer& out, const Reference& ref) {
  int worst = 0;
  for (int y = 0; y < out.rows(0); ++y) {
    const std::uint8_t* row = out.plane(0) + static_cast<std::ptrdiff_t>(y) * out.stride(0);
    for (int x = 0; x < out.width(); ++x) {
      const int miss = std::abs(row[x] - static_cast<int>(std::lround(ref.y(x, y))));
      if (miss > worst) worst = miss;
      ASSERT_LE(miss, 1) << "luma at " << x << "," << y;
    }
    for (int x = out.rowBytes(0); x < out.stride(0); ++x)
      ASSERT_EQ(row[x], kUntouched) << "luma padding at " << x << "," << y;
  }
  for (int y = 0; y < out.rows(1); ++y) {
    const std::uint8_t* row = out.plane(1) + static_cast<std::ptrdiff_t>(y) * out.stride(1);
    for (int x = 0; x < out.rowBytes(1) / 2; ++x) {
      double u = 0;
      double v = 0;
      ref.uv(x, y, u, v);
      ASSERT_LE(std::abs(row[2 * x] - static_cast<int>(std::lround(u))), 1)
          << "Cb at " << x << "," << y;
      ASSERT_LE(std::abs(row[2 * x + 1] - static_cast<int>(std::lround(v))), 1)
          << "Cr at " << x << "," << y;
    }
    for (int x = out.rowBytes(1); x < out.stride(1); ++x)
      ASSERT_EQ(row[x], kUntouched) << "chroma padding at " << x << "," << y;
  }
}

TEST(Nv12ConverterTest, EveryRowSetMatchesTheBt709ReferenceOnRandomPixels) {
  struct Case {
    int width;
    int height;
  };
  // Widths around the 16- and 32-pixel SIMD steps, odd widths and heights for the tails.
  const Case cases[] = {{1, 1},   {2, 1},  {1, 2},    {3, 3},    {15, 7},  {16, 2},
                        {17, 5},  {31, 3}, {32, 2},   {33, 4},   {47, 9},  {63, 6},
                        {64, 64}, {65, 3}, {130, 11}, {1920, 4}, {1921, 3}};
  std::mt19937 random(1);
  for (const Case size : cases) {
    // Rows of the source padded, as a screen's stride may be.
    const int stride = 4 * size.width + 12;
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(stride) * size.height);
    for (auto& byte : bgrx) byte = static_cast<std::uint8_t>(random());
    const Reference ref{bgrx.data(), stride, size.width, size.height};
    for (const Nv12Rows rows : {Nv12Rows::scalar, Nv12Rows::sse41, Nv12Rows::avx2}) {
      if (!detail::nv12RowsSupported(rows)) continue;
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " rows " +
                   std::to_string(static_cast<int>(rows)));
      PixelBuffer out(size.width, size.height);
      std::memset(out.plane(0), kUntouched,
                  static_cast<std::size_t>(out.stride(0)) * (out.rows(0) + out.rows(1)));
      detail::convertBgrxToNv12(bgrx.data(), stride, out, rows);
      expectMatchesReference(out, ref);
    }
  }
}

// Chroma is exact on every path; SIMD luma, with 8-bit coefficients, may be 1 off on colours.
TEST(Nv12ConverterTest, ExtremesAndGreysStayInVideoRange) {
  struct Case {
    std::uint8_t b, g, r;
    int y, u, v;
    int lumaTolerance;
  };
  const Case cases[] = {{0, 0, 0, 16, 128, 128, 0},        {255, 255, 255, 235, 128, 128, 0},
                        {128, 128, 128, 126, 128, 128, 0}, {0, 0, 255, 63, 102, 240, 1},
                        {0, 255, 0, 173, 42, 26, 1},       {255, 0, 0, 32, 240, 118, 1}};
  for (const Case c : cases) {
    for (const Nv12Rows rows : {Nv12Rows::scalar, Nv12Rows::sse41, Nv12Rows::avx2}) {
      if (!detail::nv12RowsSupported(rows)) continue;
      SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                   " rows " + std::to_string(static_cast<int>(rows)));
      constexpr int width = 64;
      constexpr int height = 2;
      std::vector<std::uint8_t> bgrx(4 * width * height);
      for (std::size_t i = 0; i < bgrx.size(); i += 4) {
        bgrx[i] = c.b;
        bgrx[i + 1] = c.g;
        bgrx[i + 2] = c.r;
        bgrx[i + 3] = 0xff;
      }
      PixelBuffer out(width, height);
      detail::convertBgrxToNv12(bgrx.data(), 4 * width, out, rows);
      for (int x = 0; x < width; ++x) {
        EXPECT_NEAR(out.plane(0)[x], c.y, c.lumaTolerance);
        EXPECT_NEAR(out.plane(0)[out.stride(0) + x], c.y, c.lumaTolerance);
      }
      for (int x = 0; x < width; x += 2) {
        EXPECT_EQ(out.plane(1)[x], c.u);
        EXPECT_EQ(out.plane(1)[x + 1], c.v);
      }
    }
  }
}

}  // namespace
}  // namespace orvel
