#include "core/media/datagram_frame_sender.hpp"

#include <gtest/gtest.h>

#include "core/media/packet_pacing.hpp"

namespace orvel {
namespace {

constexpr std::uint64_t start = 1'000'000'000;
constexpr std::int64_t bitrate = 12'000'000;

// Drives the sender like its owner: sends what it may, jumps to each wait's end. Returns the
// time each datagram left, relative to the start.
std::vector<std::uint64_t> departures(DatagramFrameSender& sender) {
  std::vector<std::uint64_t> left;
  std::uint64_t now = start;
  while (true) {
    const auto next = sender.next(now, bitrate);
    if (next.kind == DatagramFrameSender::Next::Kind::done) break;
    if (next.kind == DatagramFrameSender::Next::Kind::wait) {
      EXPECT_GT(next.untilNanos, now);
      now = next.untilNanos;
      continue;
    }
    EXPECT_FALSE(next.datagram.empty());
    left.push_back(now - start);
    sender.sent();
  }
  sender.finish();
  return left;
}

TEST(DatagramFrameSender, PacedBurstsOfFourSpreadOverTheFrameAndUnpacedOnesLeaveAtOnce) {
  for (bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    DatagramFrameSender sender(paced);
    ASSERT_TRUE(sender.start(Bytes(50'000, 7), 1, start));
    ASSERT_EQ(sender.count(), 50u);
    const auto left = departures(sender);
    ASSERT_EQ(left.size(), 50u);
    for (std::size_t i = 0; i < left.size(); ++i) {
      SCOPED_TRACE(i);
      const std::uint64_t burstStart =
          paced ? PacketPacing::offset(static_cast<std::int64_t>(i / 4 * 4), 50, 50'000, bitrate)
                : 0;
      EXPECT_EQ(left[i], burstStart);
    }
    // 50,000 bytes would take 33 ms at 12 Mbit/s; the last burst leaves 12/13 of 16 ms in.
    EXPECT_EQ(left.back(), paced ? 14'769'230u : 0u);
  }
}

TEST(DatagramFrameSender, OneFrameAtATimeAndAnUnfragmentableFrameIsRefused) {
  DatagramFrameSender sender(true);
  EXPECT_FALSE(sender.start(Bytes(), 1, start)) << "an empty frame has no datagrams";
  EXPECT_FALSE(sender.busy());
  ASSERT_TRUE(sender.start(Bytes(3'000, 1), 1, start));
  EXPECT_TRUE(sender.busy());
  EXPECT_FALSE(sender.start(Bytes(3'000, 2), 2, start)) << "the first is still going out";
  sender.finish();
  EXPECT_FALSE(sender.busy());
  EXPECT_TRUE(sender.start(Bytes(3'000, 2), 2, start));
  EXPECT_EQ(sender.index(), 0u) << "a new frame starts from its first datagram";
}

}  // namespace
}  // namespace orvel
