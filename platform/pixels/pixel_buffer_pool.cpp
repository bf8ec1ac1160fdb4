#include "platform/pixels/pixel_buffer_pool.hpp"

namespace orvel {

namespace {
// More than this many idle buffers means the consumer once held many; the rest are freed.
constexpr std::size_t maximumFree = 8;
}  // namespace

PixelBufferPool::PixelBufferPool(int width, int height) : width_(width), height_(height) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->free.empty()) {
      buffer = std::move(state_->free.back());
      state_->free.pop_back();
    } else {
      ++state_->allocations;
    }
  }
  if (!buffer) buffer = std::make_unique<PixelBuffer>(width_, height_);
  std::weak_ptr<State> weak = state_;
  return std::shared_ptr<PixelBuffer>(buffer.release(), [weak](PixelBuffer* released) {
    std::unique_ptr<PixelBuffer> owned(released);
    if (const auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      if (state->free.size() < maximumFree) state->free.push_back(std::move(owned));
    }
  });
}

int PixelBufferPool::allocations() const {
  std::lock_guard lock(state_->mutex);
  return state_->allocations;
}

}  // namespace orvel
