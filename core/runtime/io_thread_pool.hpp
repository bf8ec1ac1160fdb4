#pragma once
// One io_context run by a few threads; serial queues are strands on it.
// Thread-safe. stop() (or destruction) ends the threads; work still queued is dropped.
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
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel
