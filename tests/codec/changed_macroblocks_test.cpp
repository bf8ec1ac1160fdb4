// How many macroblocks changed, as the rate control's estimate reads it.
#include "core/codec/changed_macroblocks.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace orvel {
namespace {

TEST(ChangedMacroblocks, CountsTheBlocksABoxTouchesAndEveryBlockOfAnotherSize) {
  PixelBuffer before(100, 50);  // 7 x 4 blocks, the last column and row partial
  before.fillBlack();
  PixelBuffer now(100, 50);
  now.fillBlack();
  EXPECT_EQ(changedMacroblocks(now, before), 0);

  // A 20x20 box from (10,10) touches blocks (0..1, 0..1); the partial corner block counts too.
  for (int y = 10; y < 30; ++y) std::memset(now.plane(0) + y * now.stride(0) + 10, 200, 20);
  now.plane(0)[46 * now.stride(0) + 99] = 200;
  EXPECT_EQ(changedMacroblocks(now, before), 5);

  EXPECT_EQ(changedMacroblocks(now, PixelBuffer(100, 48)), macroblocksOf(now));
  EXPECT_EQ(macroblocksOf(now), 28);
}

}  // namespace
}  // namespace orvel
