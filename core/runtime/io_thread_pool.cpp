#include "core/runtime/io_thread_pool.hpp"

#include <asio.hpp>
#include <mutex>
#include <utility>

namespace orvel {

struct IoThreadPool::Impl {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::mutex mutex;
  std::vector<std::thread> threads;  // guarded by mutex
};

IoThreadPool::IoThreadPool(unsigned threads) : impl_(std::make_shared<Impl>()) {
  if (threads == 0) threads = 1;
  std::lock_guard lock(impl_->mutex);
  // Each thread holds the Impl: one that stops the pool from its own work is still inside
  // run(), so the last thread out frees the io_context.
  for (unsigned i = 0; i < threads; ++i)
    impl_->threads.emplace_back([impl = impl_] { impl->context.run(); });
}

IoThreadPool::~IoThreadPool() {
  stop();
}

std::shared_ptr<AsioExecutor> IoThreadPool::makeQueue(std::string label) {
  return AsioExecutor::create(impl_->context, std::move(label));
}

asio::io_context& IoThreadPool::context() {
  return impl_->context;
}

void IoThreadPool::stop() {
  impl_->guard.reset();
  impl_->context.stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    threads = std::exchange(impl_->threads, {});
  }
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // stopped from its own work: the thread ends when that work returns
    else if (t.joinable())
      t.join();
  }
}

}  // namespace orvel
