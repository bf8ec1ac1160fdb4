#pragma once
// Recycles NV12 buffers of one size: a buffer handed out returns to the pool when its last
// reference is dropped, so a steady stream allocates nothing per frame.
// Thread-safe: buffers may be released on any thread; one mutex guards the free list.
#include <memory>
#include <mutex>
#include <vector>

#include "core/codec/pixel_buffer.hpp"

namespace orvel {

class PixelBufferPool {
 public:
  PixelBufferPool(int width, int height);

  // A free buffer, or a new one when all are in use.
  std::shared_ptr<PixelBuffer> acquire();
  // Buffers made so far.
  int allocations() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> free;
    int allocations = 0;
  };
  const int width_;
  const int height_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvel
