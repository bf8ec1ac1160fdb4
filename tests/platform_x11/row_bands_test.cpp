#include "platform/pixels/row_bands.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct Case {
  const char* name;
  std::vector<RowBand> in;
  int height;
  std::vector<RowBand> out;
};

TEST(RowBandsTest, ClipAlignSortAndMerge) {
  const std::vector<Case> cases = {
      {"nothing", {}, 100, {}},
      {"odd edges widen to row pairs", {{3, 8}, {41, 44}}, 100, {{2, 8}, {40, 44}}},
      {"an odd height ends the last band", {{96, 120}}, 99, {{96, 99}}},
      {"outside or empty is dropped", {{-20, -4}, {120, 130}, {50, 50}}, 100, {}},
      {"clipped at both ends", {{-5, 7}, {90, 140}}, 100, {{0, 8}, {90, 100}}},
      {"unsorted and overlapping", {{80, 90}, {10, 20}, {15, 30}}, 1000, {{10, 30}, {80, 90}}},
      {"a gap under mergeGap joins", {{0, 10}, {10 + mergeGap - 2, 50}}, 1000, {{0, 50}}},
      {"a gap of mergeGap stays", {{0, 10}, {10 + mergeGap, 50}}, 1000, {{0, 10}, {42, 50}}},
      {"more than maximumBands become one",
       {{0, 2},
        {100, 102},
        {200, 202},
        {300, 302},
        {400, 402},
        {500, 502},
        {600, 602},
        {700, 702},
        {800, 802}},
       1000,
       {{0, 802}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeRowBands(c.in, c.height), c.out);
  }
}

}  // namespace
}  // namespace orvel
