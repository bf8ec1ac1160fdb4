// Only the newest picture waits for the screen, and the GUI thread is woken once for it.
#include "apps/viewer/latest_frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel {
namespace {

PixelFrame frame(std::uint64_t captured) {
  PixelFrame f;
  f.hostCaptureNanos = captured;
  return f;
}

TEST(LatestFrame, KeepsTheNewestAndWakesOnlyWhenItWasEmpty) {
  struct Step {
    char op;  // 'o' offer, 't' take
    std::uint64_t value;
    bool wake;                           // for offers
    std::optional<std::uint64_t> taken;  // for takes
  };
  const Step steps[] = {
      {'t', 0, false, std::nullopt},  // nothing yet
      {'o', 1, true, {}},
      {'o', 2, false, {}},  // 1 dropped unshown
      {'o', 3, false, {}},  // 2 dropped unshown
      {'t', 0, false, 3},
      {'t', 0, false, std::nullopt},
      {'o', 4, true, {}},  // empty again: a new wake
      {'t', 0, false, 4},
  };
  LatestFrame latest;
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.op << step.value);
    if (step.op == 'o') {
      EXPECT_EQ(latest.offer(frame(step.value)), step.wake);
    } else {
      const auto taken = latest.take();
      ASSERT_EQ(taken.has_value(), step.taken.has_value());
      if (taken) {
        EXPECT_EQ(taken->hostCaptureNanos, *step.taken);
      }
    }
  }
  EXPECT_EQ(latest.dropped(), 2u);
}

TEST(LatestFrame, AFastProducerNeverPilesUpAndEveryFrameIsShownOrCountedDropped) {
  LatestFrame latest;
  constexpr std::uint64_t frames = 20'000;
  std::atomic<int> pendingWakes{0};
  std::atomic<bool> done{false};
  std::uint64_t shown = 0;
  std::uint64_t last = 0;
  std::thread producer([&] {
    for (std::uint64_t i = 1; i <= frames; ++i)
      if (latest.offer(frame(i))) ++pendingWakes;
    done = true;
  });
  // The consumer takes once per wake, as the GUI thread does.
  while (!done || pendingWakes > 0) {
    if (pendingWakes == 0) continue;
    --pendingWakes;
    if (auto taken = latest.take()) {
      EXPECT_GT(taken->hostCaptureNanos, last);  // never an older picture after a newer one
      last = taken->hostCaptureNanos;
      ++shown;
    }
    EXPECT_LE(pendingWakes.load(), 1);
  }
  producer.join();
  if (auto rest = latest.take()) {
    last = rest->hostCaptureNanos;
    ++shown;
  }
  EXPECT_EQ(last, frames);  // the newest is always shown
  EXPECT_EQ(shown + latest.dropped(), frames);
}

}  // namespace
}  // namespace orvel
