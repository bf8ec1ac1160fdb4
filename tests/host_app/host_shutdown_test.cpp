// Quitting stops the host once and ends only after a capture still stopping has put the
// display back, or after five seconds when it never does, putting the display back itself.
#include "apps/host/host_shutdown.hpp"

#include <gtest/gtest.h>

#include "tests/host/host_model_rig.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::HostRig;

TEST(HostShutdown, WaitsForTheCaptureToStopButNotForever) {
  for (bool captureStops : {true, false}) {
    SCOPED_TRACE(captureStops ? "capture stops" : "capture hangs");
    HostRig t;
    t.activeSession();
    t.runCapture = false;
    auto shutdown = HostShutdown::create(t.model, t.main, t.clock);
    int ended = 0;
    shutdown->whenDone([&] { ++ended; });
    shutdown->begin();
    shutdown->begin();
    t.run();
    EXPECT_FALSE(t.model->state().running);
    EXPECT_TRUE(t.model->cleaningUp());
    t.advance(4900ms);
    EXPECT_EQ(ended, 0);
    if (captureStops) {
      t.runCapture = true;
      t.run();
      EXPECT_FALSE(t.model->cleaningUp());
      EXPECT_EQ(ended, 0);
      t.advance(HostShutdown::pollInterval);
    } else {
      t.advance(100ms);
      EXPECT_FALSE(t.model->cleaningUp());
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(t.journal->back(), "displayLease.restore");
    EXPECT_EQ(t.model->state().status, HostModel::stoppedText);
    shutdown->whenDone([&] { ++ended; });  // a late waiter is told at once
    EXPECT_EQ(ended, 2);
  }
}

TEST(HostShutdown, WithoutASessionItEndsAtOnceAndOutlivesTheModel) {
  HostRig t;
  t.startListening();
  auto shutdown = HostShutdown::create(t.model, t.main, t.clock);
  shutdown->begin();
  EXPECT_TRUE(shutdown->done());
  EXPECT_FALSE(t.model->state().running);
  EXPECT_TRUE(t.model->state().pairingCode.empty());

  auto orphan = HostShutdown::create(std::weak_ptr<HostModel>(), t.main, t.clock);
  orphan->begin();
  EXPECT_TRUE(orphan->done());
}

}  // namespace
}  // namespace orvel
