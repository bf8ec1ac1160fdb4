#pragma once
// Copied output frames to NV12 of the stream's size. When a frame has the stream's size and
// the one before it did too, only the rows its damage touches are converted and the rest are
// copied from the last picture; otherwise the whole frame is converted (and scaled).
// Not thread-safe: the capture thread owns it.
#include <memory>

#include "core/codec/pixel_buffer.hpp"
#include "platform/pixels/nv12_converter.hpp"
#include "platform/pixels/pixel_buffer_pool.hpp"
#include "platform/wlroots/output_capture.hpp"

namespace orvel {

class OutputFrameConverter {
 public:
  OutputFrameConverter(int width, int height) : pool_(width, height) {}

  // The frame as NV12, or nothing when its damage touches no row of it.
  std::shared_ptr<const PixelBuffer> convert(const OutputFrame& frame);
  int allocations() const { return pool_.allocations(); }

 private:
  Nv12Converter converter_;
  PixelBufferPool pool_;
  std::shared_ptr<PixelBuffer> last_;
  int width_ = 0;  // of the last frame
  int height_ = 0;
};

}  // namespace orvel
