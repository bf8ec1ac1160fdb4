#include "core/media/video_fragments.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/protocol/big_endian.hpp"
#include "tests/support/expect_error.hpp"

namespace orvel {
namespace {

Bytes patterned(std::size_t length) {
  Bytes frame(length);
  for (std::size_t i = 0; i < length; ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return frame;
}

TEST(VideoFragments, CutsFramesIntoThousandBytePayloadsWithFullHeaders) {
  const struct {
    std::size_t length;
    std::vector<std::size_t> datagramSizes;
  } cases[] = {
      {1, {17}},
      {999, {1'015}},
      {1'000, {1'016}},
      {1'001, {1'016, 17}},
      {2'500, {1'016, 1'016, 516}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes frame = patterned(c.length);
    const auto datagrams = VideoFragments::fragment(frame, 0x0102030405060708);
    ASSERT_EQ(datagrams.size(), c.datagramSizes.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      const ByteView d = datagrams[i];
      ASSERT_EQ(d.size(), c.datagramSizes[i]);
      EXPECT_EQ(readBigEndian<std::uint64_t>(d, 0), 0x0102030405060708u);
      EXPECT_EQ(readBigEndian<std::uint16_t>(d, 8), i);
      EXPECT_EQ(readBigEndian<std::uint16_t>(d, 10), datagrams.size());
      EXPECT_EQ(readBigEndian<std::uint32_t>(d, 12), c.length);
      const auto from = frame.begin() + static_cast<std::ptrdiff_t>(i * 1'000);
      EXPECT_TRUE(std::equal(d.begin() + 16, d.end(), from));
    }
  }
}

TEST(VideoFragments, TheLargestFrameEndsInAShortLastFragment) {
  const Bytes frame = patterned(VideoFragments::maximumFrame);
  const auto datagrams = VideoFragments::fragment(frame, 1);
  ASSERT_EQ(datagrams.size(), 8'389u);
  EXPECT_EQ(datagrams[8'388].size(), 16u + 608u);
  EXPECT_EQ(readBigEndian<std::uint16_t>(datagrams[8'388], 8), 8'388);
  EXPECT_EQ(datagrams.totalBytes(), 8'389u * 16u + frame.size());
}

TEST(VideoFragments, ReusesAListForTheNextFrameAndKeepsItOnFailure) {
  VideoFragments::Datagrams datagrams;
  VideoFragments::fragment(patterned(5'500), 1, datagrams);
  const Bytes small = patterned(1'200);
  VideoFragments::fragment(small, 2, datagrams);
  const auto expected = VideoFragments::fragment(small, 2);
  ASSERT_EQ(datagrams.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::ranges::equal(datagrams[i], expected[i])) << i;
  }
  EXPECT_TRUE(testing::throwsOrvelError([&] { VideoFragments::fragment(Bytes{}, 3, datagrams); },
                                        OrvelError::Case::oversizedMessage));
  EXPECT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(readBigEndian<std::uint64_t>(datagrams[1], 0), 2u);
}

TEST(VideoFragments, RefusesFramesNoReceiverCouldTake) {
  const struct {
    const char* what;
    std::size_t length;
    std::uint64_t sequence;
    OrvelError::Case error;
  } cases[] = {
      {"empty frame", 0, 1, OrvelError::Case::oversizedMessage},
      {"one byte over 8 MiB", VideoFragments::maximumFrame + 1, 1,
       OrvelError::Case::oversizedMessage},
      {"sequence 0", 10, 0, OrvelError::Case::invalidMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(testing::throwsOrvelError(
        [&] { VideoFragments::fragment(Bytes(c.length), c.sequence); }, c.error));
  }
}

}  // namespace
}  // namespace orvel
