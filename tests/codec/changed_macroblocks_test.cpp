// Which macroblocks are unchanged, as the x264 backend hands them to libx264 to skip.
#include "core/codec/changed_macroblocks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvel {
namespace {

TEST(ConstantMacroblocks, MarksExactlyTheBlocksNoLumaOrChromaByteOfChanged) {
  PixelBuffer before(100, 50);  // 7 x 4 blocks, the last column and row partial
  before.fillBlack();
  PixelBuffer now(100, 50);
  now.fillBlack();
  std::vector<std::uint8_t> constant(28);
  EXPECT_EQ(constantMacroblocks(now, before, constant), 0);
  EXPECT_EQ(constant, std::vector<std::uint8_t>(28, 1));

  // A 20x20 box from (10,10) touches blocks (0..1, 0..1); one byte each in the partial corner
  // block's luma, in block (3,1)'s first luma row, and in block (5,2)'s chroma alone.
  for (int y = 10; y < 30; ++y) std::memset(now.plane(0) + y * now.stride(0) + 10, 200, 20);
  now.plane(0)[49 * now.stride(0) + 99] = 200;
  now.plane(0)[16 * now.stride(0) + 48] = 17;
  now.plane(1)[20 * now.stride(1) + 81] = 90;
  std::vector<std::uint8_t> expected(28, 1);
  for (int block : {0, 1, 7, 8, 27, 10, 19}) expected[static_cast<std::size_t>(block)] = 0;
  EXPECT_EQ(constantMacroblocks(now, before, constant), 7);
  EXPECT_EQ(constant, expected);

  EXPECT_EQ(constantMacroblocks(now, PixelBuffer(100, 48), constant), 28);
  EXPECT_EQ(constant, std::vector<std::uint8_t>(28, 0));
  EXPECT_EQ(macroblocksOf(now), 28);
}

TEST(ConstantMacroblocks, GivenTheRowsThatChangedReadsOnlyThoseAndTheChromaTheyCover) {
  PixelBuffer before(100, 50);  // 7 x 4 blocks
  before.fillBlack();
  PixelBuffer now(100, 50);
  now.fillBlack();
  // Changes in luma rows 12 (block 0), 16 (block 10) and 49 (block 27), and in chroma row 20,
  // which covers luma rows 40 and 41 (block 19).
  now.plane(0)[12 * now.stride(0) + 3] = 200;
  now.plane(0)[16 * now.stride(0) + 48] = 17;
  now.plane(0)[49 * now.stride(0) + 99] = 200;
  now.plane(1)[20 * now.stride(1) + 81] = 90;
  const struct {
    const char* what;
    std::vector<RowBand> rows;
    std::vector<int> changed;
  } cases[] = {
      {"rows 10 to 30", {{10, 30}}, {0, 10}},
      {"the luma rows of one chroma row", {{40, 42}}, {19}},
      {"two bands, the last past the picture", {{0, 14}, {48, 64}}, {0, 27}},
      {"an odd band end still covers its chroma row", {{30, 41}}, {19}},
      {"none", {}, {}},
  };
  std::vector<std::uint8_t> constant(28);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> expected(28, 1);
    for (int block : c.changed) expected[static_cast<std::size_t>(block)] = 0;
    EXPECT_EQ(constantMacroblocks(now, before, constant, &c.rows),
              static_cast<int>(c.changed.size()));
    EXPECT_EQ(constant, expected);
  }
}

}  // namespace
}  // namespace orvel
