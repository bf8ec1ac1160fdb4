#include "core/runtime/io_thread_pool.hpp"

#include <asio.hpp>

namespace orvel {

struct IoThreadPool::Impl {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> threads;
};

IoThreadPool::IoThreadPool(unsigned threads) : impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) impl_->threads.emplace_back([this] { impl_->context.run(); });
}

IoThreadPool::~IoThreadPool() { stop(); }

std::shared_ptr<AsioExecutor> IoThreadPool::makeQueue(std::string label) {
  return AsioExecutor::create(impl_->context, std::move(label));
}

asio::io_context& IoThreadPool::context() { return impl_->context; }

void IoThreadPool::stop() {
  impl_->guard.reset();
  impl_->context.stop();
  for (auto& t : impl_->threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // stopped from its own work: the thread ends when that work returns
    else if (t.joinable())
      t.join();
  }
  impl_->threads.clear();
}

}  // namespace orvel
