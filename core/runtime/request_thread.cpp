#include "core/runtime/request_thread.hpp"

namespace orvel {

RequestThread::RequestThread(std::string label, std::size_t limit)
    : limit_(limit), queue_(thread_.makeQueue(std::move(label))) {}

RequestThread::~RequestThread() {
  stop();
}

bool RequestThread::post(std::function<void()> work) {
  if (waiting_.fetch_add(1) >= limit_) {
    waiting_.fetch_sub(1);
    return false;
  }
  queue_->post([this, work = std::move(work)] {
    work();
    waiting_.fetch_sub(1);
  });
  return true;
}

void RequestThread::stop() {
  thread_.stop();
}

}  // namespace orvel
