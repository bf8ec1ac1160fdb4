#include "core/media/video_reassembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "core/media/video_fragments.hpp"
#include "core/protocol/big_endian.hpp"
#include "tests/support/expect_error.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kInvalid = OrvelError::Case::invalidMessage;

Bytes patterned(std::size_t length, std::uint8_t seed = 0) {
  Bytes frame(length);
  for (std::size_t i = 0; i < length; ++i)
    frame[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 256);
  return frame;
}

// A fragment with any header values, for the checks a real sender never trips.
Bytes craft(std::uint64_t sequence, std::uint16_t index, std::uint16_t count, std::uint32_t length,
            std::size_t payload) {
  Bytes d;
  appendBigEndian(d, sequence);
  appendBigEndian(d, index);
  appendBigEndian(d, count);
  appendBigEndian(d, length);
  d.resize(d.size() + payload, 0xAB);
  return d;
}

Bytes datagram(const Bytes& frame, std::uint64_t sequence, std::size_t index) {
  const auto all = VideoFragments::fragment(frame, sequence);
  return Bytes(all[index].begin(), all[index].end());
}

class VideoReassemblyTest : public ::testing::Test {
 protected:
  std::optional<Bytes> add(ByteView d) { return assembly.add(d, now); }
  void advance(std::chrono::nanoseconds by) { now += static_cast<std::uint64_t>(by.count()); }
  // Sends the first fragment of a two-fragment frame, leaving it in progress.
  void start(std::uint64_t sequence) { EXPECT_FALSE(add(datagram(patterned(1'500), sequence, 0))); }

  VideoReassembly assembly;
  std::uint64_t now = 5'000'000'000;
};

TEST_F(VideoReassemblyTest, GivesBackTheExactFrameWhateverTheArrivalOrder) {
  std::mt19937 random(42);
  std::uint64_t sequence = 1;
  for (const std::size_t length :
       {std::size_t{1}, std::size_t{1'000}, std::size_t{2'500}, std::size_t{200'000}}) {
    for (const char* order : {"in order", "reverse", "shuffled", "shuffled with repeats"}) {
      SCOPED_TRACE(std::to_string(length) + " bytes " + order);
      const Bytes frame = patterned(length, static_cast<std::uint8_t>(sequence));
      const auto datagrams = VideoFragments::fragment(frame, sequence);
      std::vector<std::size_t> indexes(datagrams.size());
      std::iota(indexes.begin(), indexes.end(), 0);
      if (order == std::string("reverse")) std::reverse(indexes.begin(), indexes.end());
      if (order == std::string("shuffled")) std::shuffle(indexes.begin(), indexes.end(), random);
      if (order == std::string("shuffled with repeats")) {
        // Duplicates of the other fragments, shuffled again, arrive before the last one.
        std::shuffle(indexes.begin(), indexes.end(), random);
        std::vector<std::size_t> again(indexes.begin(), indexes.end() - 1);
        std::shuffle(again.begin(), again.end(), random);
        indexes.insert(indexes.end() - 1, again.begin(), again.end());
      }
      for (std::size_t n = 0; n + 1 < indexes.size(); ++n)
        ASSERT_FALSE(add(datagrams[indexes[n]])) << "completed early at " << n;
      const auto result = add(datagrams[indexes.back()]);
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, frame);
      EXPECT_EQ(assembly.completed(), sequence);
      EXPECT_EQ(assembly.unitsInProgress(), 0u);
      ++sequence;
    }
  }
}

TEST_F(VideoReassemblyTest, FailsOnMalformedFragmentsWithoutStartingAFrame) {
  const struct {
    const char* what;
    Bytes datagram;
  } cases[] = {
      {"16 bytes", craft(1, 0, 1, 1, 0)},
      {"1,017 bytes", craft(1, 0, 2, 2'000, 1'001)},
      {"sequence 0", craft(0, 0, 1, 10, 10)},
      {"length 0", craft(1, 0, 0, 0, 1)},
      {"length over 8 MiB", craft(1, 0, 8'389, 8'388'609, 1'000)},
      {"count not matching the length", craft(1, 0, 2, 2'500, 1'000)},
      {"index equal to the count", craft(1, 3, 3, 2'500, 500)},
      {"short middle fragment", craft(1, 1, 3, 2'500, 999)},
      {"long last fragment", craft(1, 2, 3, 2'500, 501)},
      {"short last fragment", craft(1, 2, 3, 2'500, 499)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(testing::throwsOrvelError([&] { add(c.datagram); }, kInvalid));
    EXPECT_EQ(assembly.unitsInProgress(), 0u);
  }
}

TEST_F(VideoReassemblyTest, FailsWhenAFragmentContradictsItsFrameInProgress) {
  start(9);
  // Same sequence, second index, but announcing 2,500 bytes instead of 1,500.
  EXPECT_TRUE(testing::throwsOrvelError([&] { add(craft(9, 1, 3, 2'500, 1'000)); }, kInvalid));
  EXPECT_EQ(assembly.unitsInProgress(), 1u);
}

TEST_F(VideoReassemblyTest, DropsTheFirstFragmentOfAFifthFrameUntilRoomFrees) {
  for (std::uint64_t s = 1; s <= 4; ++s) start(s);
  const Bytes fifth = patterned(1'500, 5);
  EXPECT_FALSE(add(datagram(fifth, 5, 0)));
  EXPECT_EQ(assembly.unitsInProgress(), 4u);

  EXPECT_TRUE(add(datagram(patterned(1'500), 4, 1)));  // frame 4 completes...
  EXPECT_FALSE(add(datagram(fifth, 5, 1)));            // ...so frame 5 starts with a later part
  EXPECT_EQ(assembly.unitsInProgress(), 4u);           // 1, 2, 3 are unreachable but alive
  EXPECT_EQ(assembly.completed(), 4u);                 // frame 5 can never complete
}

TEST_F(VideoReassemblyTest, DropsANewFrameWhoseSizeWouldPassEightMebibytesInProgress) {
  const std::size_t big = VideoReassembly::maximumAnnouncedBytes - 2'000;
  EXPECT_FALSE(add(datagram(patterned(big), 1, 0)));
  EXPECT_FALSE(add(datagram(patterned(2'001), 2, 0)));  // one byte too many: dropped
  EXPECT_EQ(assembly.unitsInProgress(), 1u);
  EXPECT_FALSE(add(datagram(patterned(2'000), 3, 0)));  // exactly the limit: taken
  EXPECT_EQ(assembly.unitsInProgress(), 2u);
  EXPECT_EQ(assembly.bufferedBytes(), VideoReassembly::maximumAnnouncedBytes);
}

TEST_F(VideoReassemblyTest, IgnoresLateFragmentsOfOlderFrames) {
  const Bytes six = patterned(1'500, 6);
  EXPECT_FALSE(add(datagram(six, 6, 0)));
  EXPECT_TRUE(add(datagram(patterned(10), 7, 0)));
  EXPECT_FALSE(add(datagram(six, 6, 1)));            // frame 6 cannot finish any more
  EXPECT_FALSE(add(datagram(patterned(10), 7, 0)));  // nor can 7 arrive twice
  EXPECT_FALSE(add(datagram(patterned(10), 3, 0)));  // an older frame does not start
  EXPECT_EQ(assembly.unitsInProgress(), 1u);
}

TEST_F(VideoReassemblyTest, ExpiresFramesAfterFiftyMillisecondsOnTheNextDatagram) {
  const Bytes three = patterned(1'500, 3);
  EXPECT_FALSE(add(datagram(three, 3, 0)));
  advance(50ms);
  EXPECT_FALSE(add(datagram(patterned(1'500), 4, 0)));  // exactly 50 ms: frame 3 still alive
  EXPECT_EQ(assembly.unitsInProgress(), 2u);
  advance(1ms);
  // Even a malformed datagram prunes first.
  EXPECT_TRUE(testing::throwsOrvelError([&] { add(craft(0, 0, 1, 1, 1)); }, kInvalid));
  EXPECT_EQ(assembly.unitsInProgress(), 1u);
  EXPECT_EQ(assembly.completed(), 3u);
  EXPECT_FALSE(add(datagram(three, 3, 1)));
}

TEST_F(VideoReassemblyTest, ExpiresFramesStartedInTheFutureWhenTheClockGoesBack) {
  start(8);
  now -= 1;
  EXPECT_FALSE(add(craft(10, 0, 2, 1'500, 1'000)));
  EXPECT_EQ(assembly.completed(), 8u);
  EXPECT_EQ(assembly.unitsInProgress(), 1u);  // only frame 10
}

TEST_F(VideoReassemblyTest, MeasuresAssemblyFromFirstFragmentToCompletion) {
  const Bytes frame = patterned(2'500);
  EXPECT_FALSE(add(datagram(frame, 1, 2)));
  advance(12'500us);
  EXPECT_FALSE(add(datagram(frame, 1, 0)));
  EXPECT_EQ(assembly.lastAssemblyMS(), 0);
  advance(250us);
  EXPECT_TRUE(add(datagram(frame, 1, 1)));
  EXPECT_DOUBLE_EQ(assembly.lastAssemblyMS(), 12.75);
}

TEST_F(VideoReassemblyTest, ARepeatedFragmentReplacesTheEarlierOne) {
  Bytes first = craft(1, 0, 2, 1'001, 1'000);
  Bytes second = first;
  std::fill(second.begin() + 16, second.end(), 0x11);
  EXPECT_FALSE(add(first));
  EXPECT_FALSE(add(second));
  const auto frame = add(craft(1, 1, 2, 1'001, 1));
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::count(frame->begin(), frame->end(), 0x11), 1'000);
}

}  // namespace
}  // namespace orvel
