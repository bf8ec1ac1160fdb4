// The main executor on Qt's event loop: posts from other threads land on the GUI thread in
// order, timers wait at least their delay, and a cancelled timer never runs again.
#include "apps/window/qt_executor.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>

namespace orvel {
namespace {

using namespace std::chrono_literals;

template <class Done>
bool processUntil(Done done, std::chrono::milliseconds limit = 5s) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < limit.count())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  return done();
}

TEST(QtExecutor, PostsFromAnyThreadRunInOrderOnTheGuiThread) {
  auto executor = QtExecutor::create(QCoreApplication::instance());
  EXPECT_TRUE(executor->isCurrent());
  std::vector<int> order;
  std::atomic<bool> offThread{false};
  std::thread other([&] {
    offThread = !executor->isCurrent();
    for (int i = 0; i < 100; ++i)
      executor->post([&, i] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        order.push_back(i);
      });
  });
  other.join();
  EXPECT_TRUE(offThread);
  ASSERT_TRUE(processUntil([&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(QtExecutor, TimersWaitTheirDelayAndStopWhenCancelled) {
  auto executor = QtExecutor::create(QCoreApplication::instance());
  QElapsedTimer elapsed;
  elapsed.start();
  qint64 ranAfter = -1;
  int cancelledRuns = 0;
  int repeats = 0;
  executor->postAfter(30ms, [&] { ranAfter = elapsed.elapsed(); });
  auto cancelled = executor->postAfter(10ms, [&] { ++cancelledRuns; });
  cancelled.cancel();
  // Armed from another thread, cancelled by its own third run.
  TimerHandle repeating;
  std::thread([&] {
    repeating = executor->repeatEvery(5ms, [&] {
      if (++repeats == 3) repeating.cancel();
    });
  }).join();
  ASSERT_TRUE(processUntil([&] { return ranAfter >= 0 && repeats >= 3; }));
  EXPECT_GE(ranAfter, 30);
  // Long enough for a fourth run and the cancelled one, had they not been cancelled.
  processUntil([] { return false; }, 60ms);
  EXPECT_EQ(repeats, 3);
  EXPECT_EQ(cancelledRuns, 0);
}

}  // namespace
}  // namespace orvel
