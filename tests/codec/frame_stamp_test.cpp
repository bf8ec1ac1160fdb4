#include "core/codec/frame_stamp.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/codec/h264_decoder.hpp"
#include "tests/codec/encoded_stream.hpp"
#include "tests/codec/frame_stamp_painter.hpp"

namespace orvel {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr FrameStamp::Place kPlace{40, 60, 16};

std::shared_ptr<PixelBuffer> grey() {
  auto picture = std::make_shared<PixelBuffer>(kWidth, kHeight);
  picture->fillBlack();
  std::memset(picture->plane(0), 120, static_cast<std::size_t>(picture->stride(0)) * kHeight);
  return picture;
}

TEST(FrameStamp, ReadsOnlyAWholeCleanCode) {
  constexpr std::uint64_t value = 0x0123'4567'89ab'cdefULL;
  constexpr std::uint64_t older = value - 16'666'667;  // one frame earlier
  struct Case {
    const char* name;
    std::function<void(PixelBuffer&)> draw;
    FrameStamp::Place place;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"clean", [](PixelBuffer& p) { paintFrameStamp(p, kPlace, value); }, kPlace, value},
      {"all ones", [](PixelBuffer& p) { paintFrameStamp(p, kPlace, ~0ULL); }, kPlace, ~0ULL},
      {"looked for elsewhere",
       [](PixelBuffer& p) { paintFrameStamp(p, kPlace, value); },
       {kPlace.x + 16, kPlace.y, 16},
       std::nullopt},
      {"no code", [](PixelBuffer&) {}, kPlace, std::nullopt},
      {"a guard cell flipped",
       [](PixelBuffer& p) {
         paintFrameStamp(p, kPlace, value);
         // The top-left corner cell is white; black now.
         for (int y = 0; y < 16; ++y)
           std::memset(p.plane(0) + (kPlace.y + y) * p.stride(0) + kPlace.x, 16, 16);
       },
       kPlace, std::nullopt},
      {"half drawn: the value is new, the check below it still the older one's",
       [](PixelBuffer& p) {
         paintFrameStamp(p, kPlace, older);
         auto newer = grey();
         paintFrameStamp(*newer, kPlace, value);
         for (int y = kPlace.y; y < kPlace.y + 9 * 16; ++y)
           std::memcpy(p.plane(0) + y * p.stride(0), newer->plane(0) + y * p.stride(0),
                       static_cast<std::size_t>(kWidth));
       },
       kPlace, std::nullopt},
      {"washed out towards grey",
       [](PixelBuffer& p) {
         paintFrameStamp(p, kPlace, value);
         for (int y = kPlace.y; y < kPlace.y + FrameStamp::rows * 16; ++y)
           for (int x = kPlace.x; x < kPlace.x + FrameStamp::columns * 16; ++x) {
             auto& luma = p.plane(0)[y * p.stride(0) + x];
             luma = static_cast<std::uint8_t>((luma + 7 * 125) / 8);
           }
       },
       kPlace, std::nullopt},
      {"reaching past the picture", [](PixelBuffer&) {}, {kWidth - 100, 0, 16}, std::nullopt},
      {"cells too large to fit", [](PixelBuffer&) {}, {0, 0, 1'000'000'000}, std::nullopt},
      {"far outside", [](PixelBuffer&) {}, {2'000'000'000, 2'000'000'000, 16}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = grey();
    c.draw(*picture);
    EXPECT_EQ(FrameStamp::read(*picture, c.place), c.expected);
  }
}

// Through the real encoder at half the bit per pixel the end-to-end bench streams at, over full
// motion: the code reads back as drawn, and what does not read is never a wrong value.
TEST(FrameStamp, SurvivesALowRateEncodeAndDecode) {
  constexpr int kFrames = 40;
  H264EncoderParameters parameters;
  parameters.width = kWidth;
  parameters.height = kHeight;
  parameters.frameRate = 30;
  parameters.bitRate = 300'000;
  parameters.lowLatencyRateControl = true;
  EncodedStream stream(parameters);
  H264Decoder decoder;
  std::vector<std::optional<std::uint64_t>> read;
  decoder.onFrame = [&](const PixelFrame& frame) {
    read.push_back(FrameStamp::read(*frame.buffer, kPlace));
  };
  const TestPattern pattern(kWidth, kHeight, TestPattern::Content::fullMotion);
  std::vector<std::uint64_t> drawn;
  for (int i = 0; i < kFrames; ++i) {
    auto picture = std::make_shared<PixelBuffer>(kWidth, kHeight);
    pattern.render(i, *picture);
    // Nanosecond clock readings 16.7 ms apart, as the mover draws them.
    drawn.push_back(5'000'000'000'000ULL + static_cast<std::uint64_t>(i) * 16'666'667ULL);
    paintFrameStamp(*picture, kPlace, drawn.back());
    ASSERT_TRUE(stream.encode(picture, drawn.back()));
    decoder.decode(stream.packets().back(), 0);
  }
  ASSERT_EQ(read.size(), drawn.size());
  int clean = 0;
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    if (!read[i]) continue;
    EXPECT_EQ(*read[i], drawn[i]);
    ++clean;
  }
  EXPECT_GE(clean, kFrames * 9 / 10);
}

}  // namespace
}  // namespace orvel
