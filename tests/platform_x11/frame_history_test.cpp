#include "platform/pixels/frame_history.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Rows = std::optional<std::vector<RowBand>>;

// Stand-ins for pool buffers: only their addresses matter.
const auto* a = reinterpret_cast<const PixelBuffer*>(0x1000);
const auto* b = reinterpret_cast<const PixelBuffer*>(0x2000);
const auto* c = reinterpret_cast<const PixelBuffer*>(0x3000);

TEST(FrameHistoryTest, RecycledBufferGetsTheRowsChangedSinceItsFrame) {
  FrameHistory history;
  EXPECT_EQ(history.rowsToWrite(a, {{0, 2}}, 1000), Rows{}) << "unknown buffer";
  history.wrote(a, std::nullopt);    // frame 1, whole
  history.wrote(b, {{{100, 200}}});  // frame 2
  history.wrote(c, {{{400, 402}}});  // frame 3
  // a holds frame 1: frames 2 and 3 changed since, and the new frame's own rows.
  EXPECT_EQ(history.rowsToWrite(a, {{600, 610}}, 1000),
            (Rows{{{100, 200}, {400, 402}, {600, 610}}}));
  // b holds frame 2: only frame 3 and the new one.
  EXPECT_EQ(history.rowsToWrite(b, {{600, 610}}, 1000), (Rows{{{400, 402}, {600, 610}}}));
  // c holds the newest frame: the new rows alone.
  EXPECT_EQ(history.rowsToWrite(c, {}, 1000), Rows{std::vector<RowBand>{}});

  history.forget(b);
  EXPECT_EQ(history.rowsToWrite(b, {}, 1000), Rows{}) << "made anew";
}

TEST(FrameHistoryTest, WholeFramesAndAgeEndWhatIsKnown) {
  FrameHistory history;
  history.wrote(a, std::nullopt);
  history.wrote(b, {{{10, 20}}});
  history.wrote(c, std::nullopt);  // a and b predate a whole frame
  EXPECT_EQ(history.rowsToWrite(a, {}, 100), Rows{});
  EXPECT_EQ(history.rowsToWrite(b, {}, 100), Rows{});
  EXPECT_EQ(history.rowsToWrite(c, {}, 100), Rows{std::vector<RowBand>{}});

  // c's frame stays known for `depth` frames after it, then falls out.
  for (std::size_t i = 0; i < FrameHistory::depth; ++i) history.wrote(a, {{{0, 2}}});
  EXPECT_EQ(history.rowsToWrite(c, {}, 100), (Rows{{{0, 2}}}));
  history.wrote(a, {{{0, 2}}});
  EXPECT_EQ(history.rowsToWrite(c, {}, 100), Rows{});
}

}  // namespace
}  // namespace orvel
