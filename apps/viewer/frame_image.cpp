#include "apps/viewer/frame_image.hpp"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

namespace orvel {

const QImage& FrameImage::convert(const PixelBuffer& picture, QSize size) {
  if (image_.size() != size) image_ = QImage(size, QImage::Format_RGB32);
  convertInto(picture, size, image_.bits(), image_.bytesPerLine());
  return image_;
}

void FrameImage::convertInto(const PixelBuffer& picture, QSize size, std::uint8_t* pixels,
                             qsizetype bytesPerLine) {
  const PixelBuffer* source = &picture;
  if (size != QSize(picture.width(), picture.height())) {
    if (!scaled_ || scaled_->width() != size.width() || scaled_->height() != size.height())
      scaled_ = std::make_unique<PixelBuffer>(size.width(), size.height());
    libyuv::NV12Scale(picture.plane(0), picture.stride(0), picture.plane(1), picture.stride(1),
                      picture.width(), picture.height(), scaled_->plane(0), scaled_->stride(0),
                      scaled_->plane(1), scaled_->stride(1), size.width(), size.height(),
                      libyuv::kFilterBilinear);
    source = scaled_.get();
  }
  // 0xffRRGGBB is in memory order B, G, R, A: libyuv's "ARGB".
  libyuv::NV12ToARGBMatrix(source->plane(0), source->stride(0), source->plane(1), source->stride(1),
                           pixels, static_cast<int>(bytesPerLine), &libyuv::kYuvH709Constants,
                           size.width(), size.height());
}

}  // namespace orvel
