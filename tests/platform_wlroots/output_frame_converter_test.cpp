#include "platform/wlroots/output_frame_converter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixels/row_bands.hpp"

namespace orvel {
namespace {

constexpr int width = 64;
constexpr int height = 48;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;  // rows top down
};

Image randomImage(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (auto& byte : image.bgrx) byte = static_cast<std::uint8_t>(random());
  return image;
}

// The image as the compositor hands it over: top down, or bottom up (y_invert).
struct Copied {
  std::vector<std::uint8_t> memory;
  OutputFrame frame;
};

Copied copied(const Image& image, bool bottomUp, std::vector<DamageRectangle> damage = {}) {
  Copied out;
  const int stride = image.width * 4;
  out.memory.resize(image.bgrx.size());
  for (int row = 0; row < image.height; ++row) {
    const int stored = bottomUp ? image.height - 1 - row : row;
    std::copy_n(&image.bgrx[static_cast<std::size_t>(row) * stride], stride,
                &out.memory[static_cast<std::size_t>(stored) * stride]);
  }
  out.frame.width = image.width;
  out.frame.height = image.height;
  out.frame.stride = bottomUp ? -stride : stride;
  out.frame.pixels =
      out.memory.data() + (bottomUp ? static_cast<std::ptrdiff_t>(image.height - 1) * stride : 0);
  out.frame.wholeDamage = damage.empty();
  out.frame.damage = std::move(damage);
  return out;
}

PixelBuffer expected(const Image& image, int outWidth = width, int outHeight = height) {
  PixelBuffer out(outWidth, outHeight);
  Nv12Converter converter;
  converter.convert(image.bgrx.data(), image.width * 4, image.width, image.height, out);
  return out;
}

bool same(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane)
    for (int row = 0; row < a.rows(plane); ++row)
      if (!std::equal(a.plane(plane) + row * a.stride(plane),
                      a.plane(plane) + row * a.stride(plane) + a.rowBytes(plane),
                      b.plane(plane) + row * b.stride(plane)))
        return false;
  return true;
}

// The second image differs from the first in rows [changedTop, changedBottom) only.
Image changedRows(const Image& first, int changedTop, int changedBottom, unsigned seed) {
  Image second = first;
  const auto noise = randomImage(first.width, first.height, seed);
  const auto begin = static_cast<std::size_t>(changedTop) * first.width * 4;
  const auto end = static_cast<std::size_t>(changedBottom) * first.width * 4;
  std::copy(noise.bgrx.begin() + begin, noise.bgrx.begin() + end, second.bgrx.begin() + begin);
  return second;
}

TEST(OutputFrameConverterTest, FramesStoredEitherWayUpGiveTheSamePicture) {
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom up" : "top down");
    const auto image = randomImage(width, height, 1);
    OutputFrameConverter converter(width, height);
    const auto first = copied(image, bottomUp);
    const auto picture = converter.convert(first.frame);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(same(*picture, expected(image)));

    // Only the damaged rows are read again, from memory laid out the same way.
    const auto next = changedRows(image, 10, 21, 2);
    const auto second = copied(next, bottomUp, {{5, 10, 20, 11}});
    const auto update = converter.convert(second.frame);
    ASSERT_TRUE(update);
    EXPECT_TRUE(same(*update, expected(next)));
    EXPECT_TRUE(same(*picture, expected(image))) << "the frame handed out before was changed";
  }
}

TEST(OutputFrameConverterTest, WhatTheDamageSaysDecidesWhichRowsAreConvertedAgain) {
  const auto image = randomImage(width, height, 3);
  const auto next = changedRows(image, 20, 30, 4);
  struct Case {
    const char* name;
    std::vector<DamageRectangle> damage;  // empty: the whole frame
    bool delivered;
    bool showsNext;  // the picture is the new image (else the old one)
  } cases[] = {
      {"damage over the change", {{0, 20, width, 10}}, true, true},
      {"no damage said: everything", {}, true, true},
      {"damage elsewhere keeps the old rows", {{0, 0, width, 4}}, true, false},
      {"damage right of the output", {{width, 20, 10, 10}}, false, false},
      {"damage left of the output", {{-10, 20, 10, 10}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFrameConverter converter(width, height);
    ASSERT_TRUE(converter.convert(copied(image, false).frame));
    const auto picture = converter.convert(copied(next, false, c.damage).frame);
    ASSERT_EQ(static_cast<bool>(picture), c.delivered);
    if (picture) {
      EXPECT_TRUE(same(*picture, expected(c.showsNext ? next : image)));
    }
  }
}

// Pictures let go of come back from the pool holding an older frame: each must still come out
// whole, with every row changed since the frame it held.
TEST(OutputFrameConverterTest, RecycledBuffersGetEveryRowChangedSinceTheyWereLastWritten) {
  OutputFrameConverter converter(width, height);
  auto image = randomImage(width, height, 7);
  ASSERT_TRUE(converter.convert(copied(image, false).frame));
  EXPECT_FALSE(converter.lastChange().rows);
  std::shared_ptr<const PixelBuffer> kept;  // one picture held a while, as by the encoder
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    const auto before = converter.lastChange();
    const int top = (frame * 7) % (height - 6);
    image = changedRows(image, top, top + 5, 100 + static_cast<unsigned>(frame));
    const auto picture = converter.convert(copied(image, false, {{0, top, width, 5}}).frame);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(same(*picture, expected(image)));
    // The encoder is told this frame's own damage, whatever the recycled buffer needed.
    const auto* rows = converter.lastChange().rowsSince(before);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, mergeRowBands({{top, top + 5}}, height));
    if (frame % 4 == 0) kept = picture;
  }
  EXPECT_LE(converter.allocations(), 4);
}

TEST(OutputFrameConverterTest, OtherSizesAreScaledWholeEvenWithDamage) {
  const auto large = randomImage(2 * width, 2 * height, 5);
  const auto image = randomImage(width, height, 6);
  OutputFrameConverter converter(width, height);
  ASSERT_TRUE(converter.convert(copied(image, false).frame));
  // An output that changed its mode: scaled, whatever the damage.
  const auto scaled = converter.convert(copied(large, false, {{0, 0, 4, 4}}).frame);
  ASSERT_TRUE(scaled);
  EXPECT_TRUE(same(*scaled, expected(large)));
  // Back at the stream's size, the frame before is of no use: all of it is converted.
  const auto back = converter.convert(copied(image, false, {{0, 0, 4, 4}}).frame);
  ASSERT_TRUE(back);
  EXPECT_TRUE(same(*back, expected(image)));
}

}  // namespace
}  // namespace orvel
