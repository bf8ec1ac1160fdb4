#include "core/metrics/session_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace orvel {
namespace {

class SessionMetricsTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5'000);
  SessionMetrics metrics{clock};

  LatencySummary summary(const std::string& name) {
    return metrics.snapshot().milliseconds.at(name);
  }
};

TEST_F(SessionMetricsTest, CountsAndStampsSnapshots) {
  metrics.increment("sent_frames");
  metrics.increment("encoded_bytes", 1500);
  metrics.increment("encoded_bytes", 500);
  const auto snapshot = metrics.snapshot();
  EXPECT_EQ(snapshot.timestampNanos, 5'000u);
  EXPECT_EQ(snapshot.counters,
            (std::map<std::string, std::uint64_t>{{"encoded_bytes", 2000}, {"sent_frames", 1}}));
}

TEST_F(SessionMetricsTest, ObserveKeepsOnlyFiniteNonNegativeSamples) {
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    metrics.observe("encode_ms", bad);
  EXPECT_TRUE(metrics.snapshot().milliseconds.empty());
  metrics.observe("encode_ms", 0);
  metrics.observe("encode_ms", -0.0);
  EXPECT_EQ(summary("encode_ms").count, 2);
}

TEST_F(SessionMetricsTest, SeriesKeepTheNewest600Samples) {
  for (int i = 1; i <= 601; ++i) metrics.observe("encode_ms", i);
  const auto s = summary("encode_ms");
  EXPECT_EQ(s.count, 600);
  EXPECT_EQ(s.median, 301);  // samples 2..601
}

TEST_F(SessionMetricsTest, IntervalsRecordTheTimeBetweenMarks) {
  metrics.interval("capture_interval_ms", 1'000'000'000);
  EXPECT_TRUE(metrics.snapshot().milliseconds.empty());
  metrics.interval("capture_interval_ms", 1'016'666'667);
  EXPECT_DOUBLE_EQ(summary("capture_interval_ms").median, 16.666667);
  metrics.interval("capture_interval_ms", 1'000'000'000);  // earlier: nothing recorded, mark kept
  EXPECT_EQ(summary("capture_interval_ms").count, 1);
  metrics.interval("capture_interval_ms", 1'002'000'000);
  EXPECT_EQ(summary("capture_interval_ms").count, 2);
}

TEST_F(SessionMetricsTest, ResetEmptiesEverythingAndSnapshotsStayIndependent) {
  metrics.increment("sent_frames");
  metrics.observe("encode_ms", 3);
  const auto before = metrics.snapshot();
  metrics.reset();
  const auto after = metrics.snapshot();
  EXPECT_TRUE(after.counters.empty());
  EXPECT_TRUE(after.milliseconds.empty());
  EXPECT_EQ(before.counters.at("sent_frames"), 1u);
  metrics.interval("x", 10);  // the interval mark was cleared too
  EXPECT_TRUE(metrics.snapshot().milliseconds.empty());
}

TEST_F(SessionMetricsTest, ProducersOnManyThreadsLoseNothing) {
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        metrics.increment("sent_frames");
        metrics.observe("encode_ms", i);
        metrics.interval("capture_interval_ms", static_cast<std::uint64_t>(i));
        if (i % 100 == 0) metrics.snapshot();
      }
    });
  for (auto& p : producers) p.join();
  EXPECT_EQ(metrics.snapshot().counters.at("sent_frames"), 8000u);
  EXPECT_EQ(summary("encode_ms").count, 600);
}

TEST(LatencySummary, UsesNearestRankPercentiles) {
  const struct {
    std::vector<double> samples;
    LatencySummary expected;
  } cases[] = {
      {{}, {}},
      {{5},
       [] {
         LatencySummary s;
         s.count = 1;
         s.median = s.p95 = s.p99 = 5;
         return s;
       }()},
      {{4, 1, 3, 2},
       [] {
         LatencySummary s;
         s.count = 4;
         s.median = 2;
         s.p95 = 4;
         s.p99 = 4;
         return s;
       }()},
      {{-1, std::nan(""), 7},
       [] {
         LatencySummary s;
         s.count = 1;
         s.median = s.p95 = s.p99 = 7;
         return s;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(LatencySummary(c.samples), c.expected);
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  const LatencySummary s(hundred);
  EXPECT_EQ(s.median, 50);
  EXPECT_EQ(s.p95, 95);
  EXPECT_EQ(s.p99, 99);
}

TEST(MetricsSnapshot, JsonHasTheThreeKeysAndRoundTrips) {
  MetricsSnapshot s;
  s.timestampNanos = 123;
  s.counters["sent_frames"] = 4;
  s.milliseconds["encode_ms"] = LatencySummary(std::vector<double>{1, 2, 3});
  EXPECT_EQ(
      textOf(json::encode(s)),
      R"({"counters":{"sent_frames":4},"milliseconds":{"encode_ms":{"count":3,"median":2.0,"p95":3.0,"p99":3.0}},"timestampNanos":123})");
  EXPECT_EQ(json::decode<MetricsSnapshot>(json::encode(s)), s);
  EXPECT_EQ(textOf(json::encode(MetricsSnapshot{})),
            R"({"counters":{},"milliseconds":{},"timestampNanos":0})");
}

}  // namespace
}  // namespace orvel
