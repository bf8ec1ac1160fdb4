#include "core/media/packet_pacing.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvel {
namespace {

TEST(PacketPacing, SpreadsBurstsOfFourOverTheFrameTimeUpTo16Milliseconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t index, count, bytes, rate;
    std::uint64_t offset;
  } cases[] = {
      // 50,000 bytes at 12 Mbit/s need 33 ms: capped at 16 ms over 13 groups.
      {0, 50, 50'000, 12'000'000, 0},
      {3, 50, 50'000, 12'000'000, 0},
      {4, 50, 50'000, 12'000'000, 1'230'769},
      {7, 50, 50'000, 12'000'000, 1'230'769},
      {48, 50, 50'000, 12'000'000, 14'769'230},
      {49, 50, 50'000, 12'000'000, 14'769'230},
      // 10,000 bytes need 6,666,666 ns over 3 groups.
      {4, 10, 10'000, 12'000'000, 2'222'222},
      {8, 10, 10'000, 12'000'000, 4'444'444},
      // One group: everything at once.
      {3, 4, 4'000, 1'000, 0},
      // Out of range: no wait.
      {4, 10, 10'000, 0, 0},
      {-1, 10, 10'000, 12'000'000, 0},
      {4, 0, 10'000, 12'000'000, 0},
      {4, 10, 0, 12'000'000, 0},
      {10, 10, 10'000, 12'000'000, 0},
      // Extremes do not overflow.
      {kMax - 1, kMax, kMax, 1, 15'999'999},
      {4, 8, kMax, kMax, 8'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " of " << c.count << ", " << c.bytes
                                    << " bytes at " << c.rate);
    EXPECT_EQ(PacketPacing::offset(c.index, c.count, c.bytes, c.rate), c.offset);
  }
}

}  // namespace
}  // namespace orvel
