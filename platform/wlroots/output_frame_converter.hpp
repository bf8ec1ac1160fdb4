#pragma once
// Copied output frames to NV12 of the stream's size. A copied frame always holds the whole output,
// so when a frame has the stream's size and the one before it did too, a recycled buffer gets
// only the rows changed since the frame it holds (its own damage and that of the frames after
// it), as the X11 stream does; otherwise the whole frame is converted (and scaled).
// Not thread-safe: the capture thread owns it.
#include <memory>

#include "core/codec/pixel_buffer.hpp"
#include "platform/pixels/frame_history.hpp"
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
  // How the frame convert last returned differs from the one it returned before.
  const FrameChange& lastChange() const { return change_; }

 private:
  Nv12Converter converter_;
  PixelBufferPool pool_;
  FrameHistory history_;
  int allocations_ = 0;
  std::shared_ptr<PixelBuffer> last_;
  FrameChange change_;
  int width_ = 0;  // of the last frame
  int height_ = 0;
};

}  // namespace orvel
