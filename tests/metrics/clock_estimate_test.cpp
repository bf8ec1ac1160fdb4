#include "core/metrics/clock_estimate.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ClockEstimate, AnswersNothingBeforeTheFirstExchange) {
  const ClockEstimate estimate;
  EXPECT_FALSE(estimate.ageMilliseconds(5'000'000'000, 4'000'000));
}

TEST(ClockEstimate, KeepsTheExchangeWithTheSmallestRoundTrip) {
  ClockEstimate estimate;
  estimate.update(1'000'000, 5'000'000'000, 5'000'100'000, 3'000'000);
  EXPECT_DOUBLE_EQ(estimate.bestRoundTripMilliseconds, 1.9);
  EXPECT_DOUBLE_EQ(estimate.hostMinusClientNanos, 4'998'050'000);
  EXPECT_DOUBLE_EQ(estimate.uncertaintyMilliseconds, 0.95);
  EXPECT_DOUBLE_EQ(*estimate.ageMilliseconds(5'000'050'000, 4'000'000), 2.0);

  const ClockEstimate kept = estimate;
  estimate.update(10'000'000, 6'000'000'000, 6'000'000'000, 12'500'000);  // 2.5 ms
  estimate.update(10'000'000, 6'000'000'000, 6'000'000'000, 11'900'000);  // 1.9 ms: keeps the older
  EXPECT_EQ(estimate.hostMinusClientNanos, kept.hostMinusClientNanos);
  estimate.update(20'000'000, 7'000'000'000, 7'000'000'000, 21'200'000);  // 1.2 ms replaces it
  EXPECT_DOUBLE_EQ(estimate.bestRoundTripMilliseconds, 1.2);
  EXPECT_DOUBLE_EQ(estimate.hostMinusClientNanos, 6'979'400'000);
}

TEST(ClockEstimate, IgnoresImpossibleExchanges) {
  ClockEstimate estimate;
  estimate.update(1'000'000, 5'000'000'000, 5'000'500'000,
                  1'200'000);  // host held longer than elapsed
  estimate.update(3'000'000, 5'000'000'000, 5'000'000'000, 2'000'000);  // received before sent
  estimate.update(1'000'000, 5'000'000'000, 4'000'000'000, 2'000'000);  // host sent before received
  EXPECT_EQ(estimate.bestRoundTripMilliseconds, std::numeric_limits<double>::infinity());
}

TEST(ClockEstimate, AgeIsNothingForAZeroStampOrANegativeAge) {
  ClockEstimate estimate;
  estimate.update(1'000'000, 5'000'000'000, 5'000'100'000, 3'000'000);
  EXPECT_FALSE(estimate.ageMilliseconds(0, 4'000'000));
  EXPECT_FALSE(estimate.ageMilliseconds(5'010'000'000, 4'000'000));
}

}  // namespace
}  // namespace orvel
