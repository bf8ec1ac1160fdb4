#include "platform/wlroots/output_frame_converter.hpp"

#include <vector>

#include "platform/pixels/row_bands.hpp"

namespace orvel {

std::shared_ptr<const PixelBuffer> OutputFrameConverter::convert(const OutputFrame& frame) {
  const bool sameSize = frame.width == width_ && frame.height == height_;
  width_ = frame.width;
  height_ = frame.height;
  const bool partial = last_ && sameSize && !frame.wholeDamage && frame.width == last_->width() &&
                       frame.height == last_->height();
  std::vector<RowBand> bands;
  if (partial) {
    for (const auto& r : frame.damage) {
      // Damage left or right of the output changes no row of it.
      if (r.x >= frame.width || r.x + r.width <= 0 || r.width < 1) continue;
      bands.push_back({r.y, r.y + r.height});
    }
    bands = mergeRowBands(std::move(bands), frame.height);
    if (bands.empty()) return nullptr;
  }
  auto buffer = pool_.acquire();
  if (pool_.allocations() != allocations_) {
    allocations_ = pool_.allocations();
    history_.forget(buffer.get());
  }
  if (!partial) {
    converter_.convert(frame.pixels, frame.stride, frame.width, frame.height, *buffer);
    change_ = history_.wrote(buffer.get(), std::nullopt);
  } else if (const auto rows = history_.rowsToWrite(buffer.get(), bands, frame.height)) {
    for (const auto& band : *rows)
      convertBgrxToNv12Rows(frame.pixels, frame.stride, *buffer, band.top, band.bottom);
    change_ = history_.wrote(buffer.get(), std::move(bands));
  } else {
    // The last picture is still referenced here, so the pool never hands it out again.
    int row = 0;
    for (const auto& band : bands) {
      copyNv12Rows(*last_, *buffer, row, band.top);
      convertBgrxToNv12Rows(frame.pixels, frame.stride, *buffer, band.top, band.bottom);
      row = band.bottom;
    }
    copyNv12Rows(*last_, *buffer, row, frame.height);
    change_ = history_.wrote(buffer.get(), std::move(bands));
  }
  last_ = buffer;
  return buffer;
}

}  // namespace orvel
