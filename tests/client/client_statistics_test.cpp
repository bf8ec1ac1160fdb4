// The client's per-second statistics: age percentiles, intervals joined into a summary, and the
// line the benchmarks read.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "apps/client/client_statistics.hpp"

namespace orvel {
namespace {

struct Ages {
  std::vector<double> ages;
  std::optional<double> p50;
  std::optional<double> p95;
};

TEST(ClientStatisticsTest, AgePercentilesOfTheSortedAges) {
  std::vector<double> hundred(100);
  std::iota(hundred.rbegin(), hundred.rend(), 1.0);  // 100 down to 1
  const Ages cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{7}, 7, 7},
      {{9, 3}, 9, 9},
      {{5, 1, 3}, 3, 5},
      {hundred, 51, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ages.size());
    ClientStatistics statistics;
    statistics.agesMilliseconds = c.ages;
    EXPECT_EQ(statistics.ageP50(), c.p50);
    EXPECT_EQ(statistics.ageP95(), c.p95);
  }
}

TEST(ClientStatisticsTest, AddedIntervalsReadAsOne) {
  ClientStatistics first;
  first.seconds = 1;
  first.decodedFrames = 60;
  first.videoBytes = 1'000'000;
  first.agesMilliseconds.assign(60, 8.0);
  first.roundTripMilliseconds = 0.5;
  first.keyframeRequests = 1;
  first.intervals = 1;
  first.glassMilliseconds.assign(60, 12.0);
  ClientStatistics second;
  second.seconds = 1;
  second.decodedFrames = 58;
  second.videoBytes = 500'000;
  second.agesMilliseconds.assign(58, 20.0);
  second.datagramVideo = true;
  second.intervals = 1;
  second.datagramIntervals = 1;
  second.glassMilliseconds.assign(50, 30.0);
  second.stampsRejected = 8;
  second.lostFrames = 2;
  second.lateFrames = 1;
  second.decodeErrors = 1;

  ClientStatistics total;
  total.add(first);
  total.add(second);
  EXPECT_EQ(total.decodedFrames, 118);
  EXPECT_EQ(total.agesMilliseconds.size(), 118u);
  EXPECT_EQ(total.line(),
            "fps 59.0 · 6.00 Mbit/s · age p50 8.0 ms p95 20.0 ms · g2g p50 12.0 ms p95 30.0 ms "
            "(8 stamps rejected) · rtt 0.50 ms · keyframe requests 1 · decode errors 1 · lost 2 "
            "late 1 · datagrams 1/2");
  // No stamps looked for, no datagrams: neither part is there.
  EXPECT_EQ(ClientStatistics{}.line(),
            "fps 0.0 · 0.00 Mbit/s · age p50 - · rtt - · keyframe requests 0 · decode errors 0 · "
            "lost 0 late 0");
  // Stamps looked for and none read: the part says so.
  ClientStatistics unread;
  unread.stampsRejected = 3;
  EXPECT_NE(unread.line().find(" · g2g p50 - (3 stamps rejected)"), std::string::npos);
}

}  // namespace
}  // namespace orvel
