#pragma once
// Turns a decoded NV12 picture into the QImage that is drawn, at the size it is shown: scaled in
// YUV first when the sizes differ (libyuv's bilinear NV12 scaler, so a shrunk picture converts
// fewer pixels), then converted with the BT.709 video-range matrix the host encodes with. The
// buffers are kept from one frame to the next. It converts into its own image, or straight into
// memory the caller owns (the window's backing store), which saves copying every pixel again.
// Confined to the GUI thread.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>

#include "core/codec/pixel_buffer.hpp"

namespace orvel {

class FrameImage {
 public:
  // The picture at size (which must be at least 1 × 1); valid until the next call.
  const QImage& convert(const PixelBuffer& picture, QSize size);
  // The picture at size into 32-bit pixels of the form 0xffRRGGBB, row after row.
  void convertInto(const PixelBuffer& picture, QSize size, std::uint8_t* pixels,
                   qsizetype bytesPerLine);
  const QImage& image() const { return image_; }

 private:
  QImage image_;
  std::unique_ptr<PixelBuffer> scaled_;
};

}  // namespace orvel
