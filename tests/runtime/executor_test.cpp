#include <gtest/gtest.h>

#include <asio.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/io_thread_pool.hpp"
#include "core/runtime/manual_executor.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

class ManualExecutorTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
  ManualExecutor executor{clock};
  std::vector<std::string> log;

  auto record(std::string entry) {
    return [this, entry] {
      log.push_back(entry + "@" + std::to_string(clock->monotonicNanos() / 1'000'000));
    };
  }
};

TEST_F(ManualExecutorTest, RunsDueWorkInTimeOrderAndTiesInPostingOrder) {
  executor.postAfter(20ms, record("c"));
  executor.postAfter(10ms, record("a"));
  executor.postAfter(10ms, record("b"));
  executor.post(record("now"));
  EXPECT_EQ(executor.advance(15ms), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"now@0", "a@10", "b@10"}));
  EXPECT_EQ(clock->monotonicNanos(), 15'000'000u);
  executor.advance(5ms);
  EXPECT_EQ(log.back(), "c@20");
}

TEST_F(ManualExecutorTest, WorkPostedByWorkRunsInTheSameAdvanceWhenDue) {
  executor.postAfter(10ms, [&] {
    log.push_back("outer");
    executor.post([&] { log.push_back("inner"); });
    executor.postAfter(100ms, [&] { log.push_back("late"); });
  });
  executor.advance(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(executor.pendingCount(), 1u);
}

TEST_F(ManualExecutorTest, CancelledWorkNeverRuns) {
  auto handle = executor.postAfter(10ms, record("cancelled"));
  executor.postAfter(10ms, record("kept"));
  handle.cancel();
  handle.cancel();
  executor.advance(1s);
  EXPECT_EQ(log, (std::vector<std::string>{"kept@10"}));
  EXPECT_TRUE(handle.isCancelled());
}

TEST_F(ManualExecutorTest, RepeatingTimerKeepsItsGridAndStopsWhenCancelled) {
  TimerHandle handle;
  int runs = 0;
  handle = executor.repeatEvery(1s, [&] {
    ++runs;
    log.push_back(std::to_string(clock->monotonicNanos() / 1'000'000));
    clock->advance(300ms);  // slow work must not push later runs back
    if (runs == 3) handle.cancel();
  });
  executor.advance(10s);
  EXPECT_EQ(log, (std::vector<std::string>{"1000", "2000", "3000"}));
}

TEST_F(ManualExecutorTest, KnowsWhetherItIsRunningTheCaller) {
  bool inside = false;
  executor.post([&] { inside = executor.isCurrent(); });
  executor.runUntilIdle();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(executor.isCurrent());
}

// The Asio executor on real threads: these wait on completion, never on elapsed time.
class AsioExecutorTest : public ::testing::Test {
 protected:
  IoThreadPool pool{2};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> seen;

  void push(int v) {
    std::lock_guard lock(mutex);
    seen.push_back(v);
    changed.notify_all();
  }
  void waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return seen.size() >= count; }));
  }
};

TEST_F(AsioExecutorTest, PostedWorkRunsSeriallyInOrder) {
  auto queue = pool.makeQueue("orvel.test");
  int unguarded = 0;  // only touched on the queue: a data race would show under the sanitizers
  for (int i = 0; i < 1000; ++i)
    queue->post([&, i] {
      ++unguarded;
      EXPECT_TRUE(queue->isCurrent());
      push(i);
    });
  waitFor(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(unguarded, 1000);
  EXPECT_FALSE(queue->isCurrent());
}

TEST_F(AsioExecutorTest, TimerDueFirstRunsFirstAndCancelledOnesNever) {
  auto queue = pool.makeQueue("orvel.test");
  // Armed and cancelled on the queue itself, so the timer cannot fire in between.
  queue->post([&] { queue->postAfter(0ms, [&] { push(-1); }).cancel(); });
  // Armed first but due only after the failure cap, so it cannot overtake the later one.
  auto late = queue->postAfter(60s, [&] { push(2); });
  queue->postAfter(1ms, [&] { push(1); });
  waitFor(1);
  late.cancel();
  // Anything already due on the queue runs before this.
  queue->post([&] { push(0); });
  waitFor(2);
  EXPECT_EQ(seen, (std::vector<int>{1, 0}));
}

TEST_F(AsioExecutorTest, RepeatingTimerRunsUntilCancelled) {
  auto queue = pool.makeQueue("orvel.test");
  TimerHandle handle;
  std::atomic<int> runs{0};
  handle = queue->repeatEvery(1ms, [&] {
    if (++runs == 5) {
      handle.cancel();
      push(5);
    }
  });
  waitFor(1);
  // A run after cancelling would be posted on the same strand: flush it and look.
  queue->post([&] { push(0); });
  waitFor(2);
  EXPECT_EQ(runs.load(), 5);
}

// Host teardown runs in callbacks: the pool may be stopped or dropped by its own work.
TEST(IoThreadPool, StopsOrIsDestroyedFromItsOwnWorkWithoutFreeingTheRunningContext) {
  for (const bool destroyInside : {true, false}) {
    SCOPED_TRACE(destroyInside ? "destroyed inside" : "stopped inside, destroyed outside");
    auto pool = std::make_unique<IoThreadPool>(2);
    std::promise<void> stopped;
    std::promise<void> destroyed;
    auto done = std::make_shared<std::promise<bool>>();  // set while this scope may be ending
    std::promise<void> released;
    auto queue = pool->makeQueue("orvel.test");
    queue->post([&, queue, done] {
      released.get_future().wait();  // the work holds the last reference to its queue
      if (destroyInside) {
        pool.reset();
      } else {
        pool->stop();
        stopped.set_value();
        destroyed.get_future().wait();
      }
      // The io_context must still be there: this work runs inside it.
      queue->post([] {});
      done->set_value(queue->isCurrent());
    });
    queue.reset();
    released.set_value();
    if (!destroyInside) {
      ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);
      pool.reset();
      destroyed.set_value();
    }
    auto result = done->get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }
}

}  // namespace
}  // namespace orvel
