#pragma once
// Turns a decoded NV12 picture into the QImage that is drawn, at the size it is shown: scaled in
// YUV first when the sizes differ (libyuv's bilinear NV12 scaler, so a shrunk picture converts
// fewer pixels), then converted with the BT.709 video-range matrix the host encodes with. The
// buffers are kept from one frame to the next.
// Confined to the GUI thread.
#include <QImage>
#include <QSize>
#include <memory>

#include "core/codec/pixel_buffer.hpp"

namespace orvel {

class FrameImage {
 public:
  // The picture at size (which must be at least 1 × 1); valid until the next call.
  const QImage& convert(const PixelBuffer& picture, QSize size);
  const QImage& image() const { return image_; }

 private:
  QImage image_;
  std::unique_ptr<PixelBuffer> scaled_;
};

}  // namespace orvel
