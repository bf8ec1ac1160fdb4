#pragma once
// A thread of its own that runs posted requests in order, and refuses more while `limit` of
// them wait or run, so a stuck peer cannot pile requests up without bound.
// Thread-safe, but never stopped from one of its own requests. stop() (or destruction) lets the
// request under way finish and drops the others.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/runtime/io_thread_pool.hpp"

namespace orvel {

class RequestThread {
 public:
  // label names the thread's queue in logs.
  RequestThread(std::string label, std::size_t limit);
  ~RequestThread();
  RequestThread(const RequestThread&) = delete;
  RequestThread& operator=(const RequestThread&) = delete;

  // False when `limit` requests wait already; work is then dropped.
  bool post(std::function<void()> work);
  void stop();

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> waiting_{0};
  IoThreadPool thread_{1};
  const std::shared_ptr<AsioExecutor> queue_;
};

}  // namespace orvel
