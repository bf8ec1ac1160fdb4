#include "core/runtime/request_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace orvel {
namespace {

TEST(RequestThreadTest, RunsRequestsInOrderAndRefusesThoseBeyondTheLimit) {
  RequestThread thread("test.requests", 3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> ran;
  std::promise<void> done;
  const auto record = [&](int n) {
    std::lock_guard lock(mutex);
    ran.push_back(n);
  };
  ASSERT_TRUE(thread.post([&, released] {
    released.wait();
    record(1);
  }));
  ASSERT_TRUE(thread.post([&] { record(2); }));
  ASSERT_TRUE(thread.post([&] {
    record(3);
    done.set_value();
  }));
  EXPECT_FALSE(thread.post([&] { record(4); }));  // three wait or run already

  release.set_value();
  done.get_future().wait();
  EXPECT_TRUE(thread.post([] {}));  // room again once they ran
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace orvel
