#include "core/media/datagram_reception.hpp"

#include <gtest/gtest.h>

#include "core/media/video_fragments.hpp"
#include "core/protocol/big_endian.hpp"
#include "tests/media/malformed_fragments.hpp"

namespace orvel {
namespace {

constexpr std::uint64_t now = 1'000'000'000;

Bytes frameOf(std::uint64_t sequence, std::size_t size) {
  Bytes frame(size, 0x33);
  writeBigEndian(frame.data(), sequence);
  return frame;
}

// Feeds every fragment of the frame; returns the last result.
DatagramReception::Result receive(DatagramReception& reception, const Bytes& frame,
                                  std::uint64_t sequence) {
  const auto datagrams = VideoFragments::fragment(frame, sequence);
  DatagramReception::Result result;
  for (std::size_t i = 0; i < datagrams.size(); ++i) result = reception.add(datagrams[i], now);
  return result;
}

TEST(DatagramReception, SequenceGapsCountAsLossUntilTheNextFeedback) {
  DatagramReception reception;
  for (std::uint64_t sequence : {5, 6, 9}) {
    const Bytes frame = frameOf(sequence, 2'500);
    const auto result = receive(reception, frame, sequence);
    ASSERT_FALSE(result.fault);
    EXPECT_EQ(result.frame, frame);
  }
  EXPECT_EQ(reception.receivedFrames(), 3);
  EXPECT_EQ(reception.missingFrames(), 2u);
  const auto first = reception.feedback(4, 12.5);
  EXPECT_DOUBLE_EQ(first.lossFraction, 0.4);
  EXPECT_EQ(first.decodeQueueMS, 4);
  EXPECT_EQ(first.mediaRTTMS, 12.5);
  EXPECT_EQ(reception.receivedFrames(), 0);
  EXPECT_EQ(reception.missingFrames(), 0u);
  const auto second = reception.feedback(0, std::nullopt);
  EXPECT_EQ(second.lossFraction, 0);
  EXPECT_FALSE(second.mediaRTTMS);
}

TEST(DatagramReception, AMalformedFragmentOrAFrameShorterThanAHeaderIsAFault) {
  for (const auto& c : malformedFragments()) {
    SCOPED_TRACE(c.name);
    DatagramReception reception;
    const auto result = reception.add(c.fragment, now);
    EXPECT_TRUE(result.fault);
    EXPECT_FALSE(result.frame);
  }
}

}  // namespace
}  // namespace orvel
