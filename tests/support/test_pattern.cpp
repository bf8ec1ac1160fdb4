#include "tests/support/test_pattern.hpp"

#include <algorithm>
#include <cstdint>

#include <libyuv/planar_functions.h>

namespace orvel {

namespace {

constexpr int kPan = 96;  // panning range each way, even

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise in 0..255: random values on a grid of the given cell size, bilinearly blended.
int smoothNoise(int x, int y, int cell, std::uint32_t seed) {
  const int gx = x / cell;
  const int gy = y / cell;
  const int fx = x % cell;
  const int fy = y % cell;
  auto at = [&](int cx, int cy) {
    return static_cast<int>(
        hash(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy), seed) & 255);
  };
  const int top = at(gx, gy) * (cell - fx) + at(gx + 1, gy) * fx;
  const int bottom = at(gx, gy + 1) * (cell - fx) + at(gx + 1, gy + 1) * fx;
  return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

std::uint8_t clampLuma(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 16, 235));
}
std::uint8_t clampChroma(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 16, 240));
}

// Back and forth over 0..range, on even values so chroma stays aligned.
int triangle(int value, int range) {
  if (range <= 0) return 0;
  const int phase = value % (2 * range);
  return (phase < range ? phase : 2 * range - phase) & ~1;
}

void fillRect(PixelBuffer& out, int x, int y, int w, int h, std::uint8_t luma, std::uint8_t u,
              std::uint8_t v) {
  x &= ~1;
  y &= ~1;
  w = std::min(w, out.width() - x) & ~1;
  h = std::min(h, out.height() - y) & ~1;
  if (w <= 0 || h <= 0) return;
  libyuv::SetPlane(out.plane(0) + y * out.stride(0) + x, out.stride(0), w, h, luma);
  for (int row = y / 2; row < (y + h) / 2; ++row) {
    std::uint8_t* uv = out.plane(1) + row * out.stride(1) + x;
    for (int i = 0; i < w; i += 2) {
      uv[i] = u;
      uv[i + 1] = v;
    }
  }
}

// Copies a w × h block (even position and size) between two NV12 buffers.
void copyRect(const PixelBuffer& from, int fx, int fy, PixelBuffer& to, int tx, int ty, int w,
              int h) {
  libyuv::CopyPlane(from.plane(0) + fy * from.stride(0) + fx, from.stride(0),
                    to.plane(0) + ty * to.stride(0) + tx, to.stride(0), w, h);
  libyuv::CopyPlane(from.plane(1) + fy / 2 * from.stride(1) + fx, from.stride(1),
                    to.plane(1) + ty / 2 * to.stride(1) + tx, to.stride(1), w, h / 2);
}

void drawTextWindow(PixelBuffer& out, int x, int y, int w, int h, std::uint32_t seed) {
  fillRect(out, x, y, w, h, 225, 128, 128);
  fillRect(out, x, y, w, 24, 70, 150, 110);
  for (int row = y + 34; row + 10 < y + h; row += 18) {
    int at = x + 10;
    for (int word = 0; at < x + w - 20; ++word) {
      const int length = 6 + static_cast<int>(hash(static_cast<std::uint32_t>(row),
                                                   static_cast<std::uint32_t>(word), seed) %
                                              40);
      fillRect(out, at, row, std::min(length, x + w - 10 - at), 10, 40, 128, 128);
      at += length + 6;
    }
  }
}

}  // namespace

TestPattern::TestPattern(int width, int height, Content content)
    : width_(width),
      height_(height),
      content_(content),
      still_(width, height),
      texture_(width + 2 * kPan, height + 2 * kPan) {
  for (int y = 0; y < texture_.height(); ++y) {
    std::uint8_t* luma = texture_.plane(0) + y * texture_.stride(0);
    for (int x = 0; x < texture_.width(); ++x)
      luma[x] =
          clampLuma(30 + smoothNoise(x, y, 48, 1) * 140 / 255 + smoothNoise(x, y, 8, 2) * 40 / 255);
  }
  for (int y = 0; y < texture_.rows(1); ++y) {
    std::uint8_t* uv = texture_.plane(1) + y * texture_.stride(1);
    for (int x = 0; x < texture_.rowBytes(1) / 2; ++x) {
      uv[2 * x] = clampChroma(128 + (smoothNoise(x, y, 40, 4) - 128) * 3 / 4);
      uv[2 * x + 1] = clampChroma(128 + (smoothNoise(x, y, 40, 5) - 128) * 3 / 4);
    }
  }

  still_.fillBlack();
  if (content_ == Content::textScroll)
    drawTextWindow(texture_, 0, 0, width / 2, texture_.height(), 9);
  if (content_ == Content::fullMotion) return;
  for (int y = 0; y < height; y += 2)
    fillRect(still_, 0, y, width, 2, clampLuma(40 + 60 * y / height), 150, 112);
  drawTextWindow(still_, width / 16, height / 12, width / 2, height / 2, 7);
  drawTextWindow(still_, width / 2, height / 3, width * 7 / 16, height / 2, 8);
  fillRect(still_, 0, height - 32, width, 32, 50, 128, 128);  // task bar
}

void TestPattern::render(int frameIndex, PixelBuffer& out) const {
  if (content_ == Content::desktop)
    renderDesktop(frameIndex, out);
  else if (content_ == Content::textScroll)
    renderTextScroll(frameIndex, out);
  else
    renderFullMotion(frameIndex, out);
}

void TestPattern::renderDesktop(int frameIndex, PixelBuffer& out) const {
  copyRect(still_, 0, 0, out, 0, 0, width_ & ~1, height_ & ~1);
  const int w = (width_ / 3) & ~1;
  const int h = (height_ / 3) & ~1;
  const int x = triangle(frameIndex * 12, width_ - w);
  const int y = triangle(frameIndex * 6, height_ - h);
  copyRect(texture_, kPan, kPan, out, x, y, w, h);
  fillRect(out, x, y, w, 24, 70, 150, 110);
}

void TestPattern::renderFullMotion(int frameIndex, PixelBuffer& out) const {
  const int ox = triangle(frameIndex * 4, 2 * kPan);
  const int oy = triangle(frameIndex * 2, 2 * kPan);
  copyRect(texture_, ox, oy, out, 0, 0, width_ & ~1, height_ & ~1);
  const int w = (width_ / 8) & ~1;
  const int h = (height_ / 8) & ~1;
  fillRect(out, triangle(frameIndex * 24, width_ - w), triangle(frameIndex * 16, height_ - h), w, h,
           200, 90, 180);
}

void TestPattern::renderTextScroll(int frameIndex, PixelBuffer& out) const {
  copyRect(still_, 0, 0, out, 0, 0, width_ & ~1, height_ & ~1);
  copyRect(texture_, 0, triangle(frameIndex * 6, 2 * kPan), out, 0, 0, (width_ / 2) & ~1,
           height_ & ~1);
}

}  // namespace orvel
