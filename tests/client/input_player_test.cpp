// The input player on virtual time: waits are the executor's timers, one event is in flight at
// a time, and a failed send or stop ends the play.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "apps/client/input_player.hpp"
#include "core/runtime/manual_executor.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

RemoteInput keyDown(std::uint16_t key) {
  return RemoteInput(RemoteInput::Action::keyDown, 0, 0, 0, key, 0);
}

class InputPlayerTest : public ::testing::Test {
 protected:
  // Completes every send at once unless holding; then the test completes them.
  void play(std::vector<InputStep> steps) {
    player = InputPlayer::create(
        executor, std::move(steps),
        [this](const RemoteInput& input, std::function<void(bool)> done) {
          sent.push_back(input.key);
          if (holding)
            held.push_back(std::move(done));
          else
            done(succeed);
        },
        [this] { ++finished; });
    player->start();
    executor->runUntilIdle();
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<InputPlayer> player;
  std::vector<std::uint16_t> sent;
  std::vector<std::function<void(bool)>> held;
  bool holding = false;
  bool succeed = true;
  int finished = 0;
};

TEST_F(InputPlayerTest, WaitsRunOnTheExecutorsTimersBetweenEvents) {
  play({keyDown(1), 100ms, keyDown(2), keyDown(3), 50ms});
  EXPECT_EQ(sent, (std::vector<std::uint16_t>{1}));
  executor->advance(99ms);
  EXPECT_EQ(sent, (std::vector<std::uint16_t>{1}));
  executor->advance(1ms);
  EXPECT_EQ(sent, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(finished, 0) << "the last wait is still running";
  executor->advance(50ms);
  EXPECT_EQ(finished, 1);
  executor->advance(1s);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(executor->pendingCount(), 0u);
}

TEST_F(InputPlayerTest, SendsTheNextEventOnlyOnceThePreviousIsWritten) {
  holding = true;
  play({keyDown(1), keyDown(2)});
  ASSERT_EQ(sent, (std::vector<std::uint16_t>{1}));
  held[0](true);
  executor->runUntilIdle();
  ASSERT_EQ(sent, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(finished, 0);
  held[1](true);
  executor->runUntilIdle();
  EXPECT_EQ(finished, 1);
}

TEST_F(InputPlayerTest, AFailedSendOrStopEndsThePlayWithoutDone) {
  succeed = false;
  play({keyDown(1), keyDown(2)});
  EXPECT_EQ(sent, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(finished, 0);

  succeed = true;
  sent.clear();
  play({keyDown(3), 10ms, keyDown(4)});
  player->stop();
  executor->advance(1s);
  EXPECT_EQ(sent, (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace orvel
