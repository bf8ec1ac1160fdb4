#pragma once
// One NV12 picture: 8-bit bi-planar 4:2:0, BT.709 matrix, video range (luma 16-235).
// Plane 0 is luma (width × height bytes of interest), plane 1 interleaved Cb/Cr at half
// resolution in both directions. Rows start 64-byte aligned so SIMD converters run at speed.
// Not synchronised: one writer fills it, after which it is shared read-only (shared_ptr<const>).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvel {

class PixelBuffer {
 public:
  static constexpr int planeCount = 2;

  // Uninitialised contents. invalidMessage unless 1 <= width, height <= 16,384.
  PixelBuffer(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Rows in the plane: height for luma, (height + 1) / 2 for chroma.
  int rows(int plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
  // Bytes of interest per row: width for luma, 2 × ((width + 1) / 2) for chroma.
  int rowBytes(int plane) const { return plane == 0 ? width_ : 2 * ((width_ + 1) / 2); }
  // Both planes share one stride (bytes from one row to the next).
  int stride(int /*plane*/) const { return stride_; }
  std::uint8_t* plane(int index) { return index == 0 ? data_.get() : data_.get() + chromaOffset(); }
  const std::uint8_t* plane(int index) const {
    return index == 0 ? data_.get() : data_.get() + chromaOffset();
  }

  // Black in video range: luma 16, chroma 128.
  void fillBlack();

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::size_t chromaOffset() const { return static_cast<std::size_t>(stride_) * height_; }

  int width_;
  int height_;
  int stride_;
  std::unique_ptr<std::uint8_t[], Free> data_;
};

}  // namespace orvel
