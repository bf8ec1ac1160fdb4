#include "platform/pixels/grab_pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using TimePoint = GrabPacer::TimePoint;

constexpr std::chrono::nanoseconds interval = 16'666'667ns;
const TimePoint start = TimePoint() + 1000s;

// A source drawing at the frame rate; each draw is grabbed once the thread sees it (wake after
// the draw, more when the thread was busy) and the pacer allows. Returns each grab's lateness
// behind its draw.
std::vector<std::chrono::nanoseconds> grabsOfASteadySource(
    const std::map<int, std::chrono::nanoseconds>& busy) {
  GrabPacer pacer(interval);
  std::vector<std::chrono::nanoseconds> lateness;
  for (int frame = 0; frame < 600; ++frame) {
    const auto drawn = start + frame * interval;
    const auto seen = drawn + 200us + (busy.contains(frame) ? busy.at(frame) : 0ns);
    const auto grab = std::max(seen, pacer.earliest());
    pacer.grabbed(grab);
    lateness.push_back(grab - drawn);
  }
  return lateness;
}

TEST(GrabPacerTest, AGrabThatCameLateDoesNotMakeTheNextOnesLate) {
  struct Case {
    const char* name;
    std::map<int, std::chrono::nanoseconds> busy;
  };
  for (const Case& c : {Case{"never busy", {}}, Case{"busy once", {{10, 4ms}}},
                        Case{"busy a stretch", {{40, 3ms}, {41, 3ms}, {42, 4ms}, {43, 2ms}}}}) {
    SCOPED_TRACE(c.name);
    const auto lateness = grabsOfASteadySource(c.busy);
    for (std::size_t frame = 0; frame < lateness.size(); ++frame) {
      const auto busy = c.busy.contains(static_cast<int>(frame));
      EXPECT_EQ(lateness[frame], 200us + (busy ? c.busy.at(static_cast<int>(frame)) : 0ns))
          << "frame " << frame;
    }
  }
}

TEST(GrabPacerTest, AStallLongerThanTheCreditIsWonBackWithinASecond) {
  // A quarter frame of credit cannot absorb 10 ms; the 2 % surplus wins back what is left.
  const auto lateness = grabsOfASteadySource({{10, 10ms}});
  for (std::size_t frame = 70; frame < lateness.size(); ++frame)
    EXPECT_EQ(lateness[frame], 200us) << "frame " << frame;
  EXPECT_LT(lateness[11], 10ms);
}

TEST(GrabPacerTest, AChangeThatNeverStopsIsGrabbedAtTheRateAndAPauseIsNotSavedUp) {
  GrabPacer pacer(interval);
  std::vector<TimePoint> grabs;
  auto grabAtEarliest = [&](TimePoint notBefore, int count) {
    for (int i = 0; i < count; ++i) {
      grabs.push_back(std::max(notBefore, pacer.earliest()));
      pacer.grabbed(grabs.back());
    }
  };
  grabAtEarliest(start, 600);
  const auto paused = start + 20s;
  grabAtEarliest(paused, 600);
  for (std::size_t i = 1; i < grabs.size(); ++i) {
    EXPECT_GE(grabs[i] - grabs[i - 1], interval * 0.73) << "grab " << i;
    // Never more than one an interval (and 2 %) on average, whatever the span.
    for (std::size_t j : {std::size_t{0}, std::size_t{600}})
      if (j < i) {
        EXPECT_GE(grabs[i] - grabs[j], (static_cast<double>(i - j) - 1.25) * interval / 1.02)
            << i << " from " << j;
      }
  }
  // After the pause the first change is grabbed at once.
  EXPECT_EQ(grabs[600], paused);
}

}  // namespace
}  // namespace orvel
