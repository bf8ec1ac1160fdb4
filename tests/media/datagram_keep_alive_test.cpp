#include "core/media/datagram_keep_alive.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/big_endian.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t start = 5'000'000'000;

Bytes pongStamped(std::uint64_t stamp) {
  Bytes pong = DatagramKeepAlive::ping(stamp);
  pong[0] = DatagramKeepAlive::pongByte;
  return pong;
}

TEST(DatagramKeepAlive, MessagesAreSortedByLengthAndFirstByte) {
  const struct {
    Bytes message;
    DatagramKeepAlive::Kind kind;
  } cases[] = {
      {{0x00}, DatagramKeepAlive::Kind::probe},
      {DatagramKeepAlive::ping(42), DatagramKeepAlive::Kind::ping},
      {pongStamped(42), DatagramKeepAlive::Kind::pong},
      {{0x01}, DatagramKeepAlive::Kind::other},
      {{0x00, 0x00}, DatagramKeepAlive::Kind::other},
      {Bytes(9, 0x00), DatagramKeepAlive::Kind::other},
      {Bytes(10, 0x01), DatagramKeepAlive::Kind::other},
      {Bytes(8, 0x02), DatagramKeepAlive::Kind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.message));
    EXPECT_EQ(DatagramKeepAlive::kindOf(c.message), c.kind);
  }
}

TEST(DatagramKeepAlive, APingCarriesItsStampAndItsPongChangesOnlyTheFirstByte) {
  const Bytes ping = DatagramKeepAlive::ping(0x0102030405060708);
  EXPECT_EQ(ping, (Bytes{0x01, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(DatagramKeepAlive::pongFor(ping), (Bytes{0x02, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DatagramKeepAlive, ThreeSecondsOfSilenceAreAllowedAndOneNanosecondMoreIsNot) {
  DatagramKeepAlive keepAlive(start);
  EXPECT_TRUE(keepAlive.alive(start + DatagramKeepAlive::silenceLimitNanos));
  EXPECT_FALSE(keepAlive.alive(start + DatagramKeepAlive::silenceLimitNanos + 1));
  keepAlive.heard(start + 2'000'000'000);
  EXPECT_TRUE(keepAlive.alive(start + 5'000'000'000));
  EXPECT_FALSE(keepAlive.alive(start + 5'000'000'001));
}

TEST(DatagramKeepAlive, PongsGiveTheMedianOfTheLastThirtyRoundTrips) {
  std::vector<double> thirtyOne;
  for (int i = 1; i <= 31; ++i) thirtyOne.push_back(i);
  const struct {
    const char* name;
    std::vector<double> roundTripsMS;  // in the order the pongs arrive
    std::optional<double> median;
    std::size_t samples;
  } cases[] = {
      {"no pongs", {}, std::nullopt, 0},
      {"four samples", {20, 10, 40, 30}, 30, 4},
      {"31 samples keep the last 30", thirtyOne, 17, 30},  // 2 ... 31, index 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatagramKeepAlive keepAlive(start);
    const std::uint64_t now = start + 1'000'000'000;
    // A stamp from the future gives no sample; counted, it would move every median.
    keepAlive.pong(pongStamped(now + 1), now);
    for (double ms : c.roundTripsMS)
      keepAlive.pong(pongStamped(now - static_cast<std::uint64_t>(ms * 1e6)), now);
    EXPECT_EQ(keepAlive.medianRttMS(), c.median);
    EXPECT_EQ(keepAlive.rttSamplesMS().size(), c.samples);
  }
}

}  // namespace
}  // namespace orvel
