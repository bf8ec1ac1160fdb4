#pragma once
// One io_context run by a few threads; serial queues are strands on it.
// Thread-safe. stop() (or destruction) ends the threads; work still queued is dropped. Either
// may come from work running on the pool: that thread finishes its work, and the io_context
// lives until the last thread has left it. Queues must not outlive the io_context.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/asio_executor.hpp"

namespace orvel {

class IoThreadPool {
 public:
  explicit IoThreadPool(unsigned threads = 2);
  ~IoThreadPool();
  IoThreadPool(const IoThreadPool&) = delete;
  IoThreadPool& operator=(const IoThreadPool&) = delete;

  std::shared_ptr<AsioExecutor> makeQueue(std::string label);
  asio::io_context& context();
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvel
