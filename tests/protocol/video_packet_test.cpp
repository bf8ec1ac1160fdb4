#include "core/protocol/video_packet.hpp"

#include <gtest/gtest.h>

#include "tests/support/expect_error.hpp"

namespace orvel {
namespace {

VideoPacket packet(std::size_t sps, std::size_t pps, std::size_t avcc) {
  return VideoPacket{0x0102030405060708, 42, true, Bytes(sps, 0x67), Bytes(pps, 0x68),
                     Bytes(avcc, 0x65)};
}

TEST(VideoPacket, EncodesTheHeaderAndRoundTrips) {
  const VideoPacket p = packet(3, 4, 10);
  const Bytes encoded = p.encoded();
  ASSERT_EQ(encoded.size(), 38u);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 21),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 42, 1, 0, 3, 0, 4}));
  EXPECT_EQ(VideoPacket::decode(encoded), p);
}

TEST(VideoPacket, RefusesToEncodeWhatCannotBeFramed) {
  const struct {
    const char* what;
    VideoPacket p;
    bool ok;
  } cases[] = {
      {"empty avcc", packet(3, 4, 0), false},
      {"largest parameter sets", packet(4096, 4096, 1), true},
      {"SPS too long", packet(4097, 4, 1), false},
      {"PPS too long", packet(3, 4097, 1), false},
      {"largest avcc", packet(4096, 4096, VideoPacket::maximumAvcc), true},
      {"avcc too long", packet(1, 1, VideoPacket::maximumAvcc + 1), false},
      {"empty parameter sets", packet(0, 0, 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ok) {
      EXPECT_NO_THROW(c.p.encoded());
    } else {
      EXPECT_TRUE(
          testing::throwsOrvelError([&] { c.p.encoded(); }, OrvelError::Case::oversizedMessage));
    }
  }
  EXPECT_EQ(packet(4096, 4096, VideoPacket::maximumAvcc).encoded().size(), 8'388'607u);
}

TEST(VideoPacket, RefusesMalformedRecords) {
  const Bytes good = packet(3, 4, 10).encoded();
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"21 bytes", Bytes(good.begin(), good.begin() + 21)},
      {"empty", Bytes{}},
      {"keyframe byte 2", changed(16, 2)},
      {"SPS length 0", changed(18, 0)},
      {"PPS length 0", changed(20, 0)},
      {"SPS length 4097",
       [&] {
         Bytes b = changed(17, 0x10);
         b[18] = 0x01;
         return b;
       }()},
      {"no avcc byte", Bytes(good.begin(), good.begin() + 28)},
      {"lengths past the end", changed(18, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(testing::throwsOrvelError([&] { VideoPacket::decode(c.data); },
                                          OrvelError::Case::invalidMessage));
  }
  EXPECT_EQ(VideoPacket::decode(Bytes(good.begin(), good.begin() + 29)).avcc.size(), 1u);
}

}  // namespace
}  // namespace orvel
