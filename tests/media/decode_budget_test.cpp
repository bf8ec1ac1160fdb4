#include "core/media/decode_budget.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace orvel {
namespace {

TEST(DecodeBudget, ReservesWithinBothLimitsAndFreesWhatWasReleased) {
  DecodeBudget budget(2, 1'000);
  EXPECT_TRUE(budget.reserve(600));
  EXPECT_TRUE(budget.reserve(400));
  EXPECT_FALSE(budget.reserve(1));  // both limits reached
  EXPECT_TRUE(budget.release(600));
  EXPECT_FALSE(budget.reserve(601));  // bytes would run over
  EXPECT_TRUE(budget.reserve(500));
  EXPECT_FALSE(budget.reserve(100));  // frame limit reached with bytes to spare
  EXPECT_EQ(budget.framesInUse(), 2);
  EXPECT_EQ(budget.bytesInUse(), 900);
}

TEST(DecodeBudget, RefusesEmptyReservations) {
  DecodeBudget budget(2, 1'000);
  EXPECT_FALSE(budget.reserve(0));
  EXPECT_FALSE(budget.reserve(-5));
  EXPECT_EQ(budget.framesInUse(), 0);
}

TEST(DecodeBudget, RefusesReleasesThatMatchNoReservation) {
  DecodeBudget budget(3, 1'000);
  EXPECT_FALSE(budget.release(10));  // nothing held
  ASSERT_TRUE(budget.reserve(300));
  for (const std::int64_t bytes : {0, -300, 301}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(budget.release(bytes));
    EXPECT_EQ(budget.framesInUse(), 1);
    EXPECT_EQ(budget.bytesInUse(), 300);
  }
  EXPECT_TRUE(budget.release(300));
  EXPECT_FALSE(budget.release(300));  // released twice
  EXPECT_EQ(budget.bytesInUse(), 0);
}

TEST(DecodeBudget, RefusesLimitsBelowOne) {
  for (const auto& [frames, bytes] : {std::pair{0, 1}, {1, 0}, {-1, 100}, {5, -1}}) {
    SCOPED_TRACE(testing::Message() << frames << " frames, " << bytes << " bytes");
    EXPECT_THROW(DecodeBudget(frames, bytes), std::invalid_argument);
  }
}

TEST(DecodeBudget, NeverExceedsItsLimitsUnderConcurrentUse) {
  DecodeBudget budget(3, 3'000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget] {
      for (int i = 0; i < 2'000; ++i) {
        if (!budget.reserve(1'000)) continue;
        EXPECT_LE(budget.framesInUse(), 3);
        EXPECT_LE(budget.bytesInUse(), 3'000);
        EXPECT_TRUE(budget.release(1'000));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(budget.framesInUse(), 0);
  EXPECT_EQ(budget.bytesInUse(), 0);
}

}  // namespace
}  // namespace orvel
