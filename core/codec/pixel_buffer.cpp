#include "core/codec/pixel_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/protocol/orvel_error.hpp"

namespace orvel {

namespace {

constexpr int kAlignment = 64;
constexpr int kLargestSide = 16'384;

}  // namespace

void PixelBuffer::Free::operator()(std::uint8_t* p) const {
  std::free(p);
}

PixelBuffer::PixelBuffer(int width, int height) : width_(width), height_(height), stride_(0) {
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide)
    throw OrvelError::invalidMessage();
  stride_ = (rowBytes(1) + kAlignment - 1) / kAlignment * kAlignment;
  const std::size_t size = static_cast<std::size_t>(stride_) * (rows(0) + rows(1));
  data_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, size)));
  if (!data_) throw std::bad_alloc();
}

void PixelBuffer::fillBlack() {
  std::memset(plane(0), 16, chromaOffset());
  std::memset(plane(1), 128, static_cast<std::size_t>(stride_) * rows(1));
}

}  // namespace orvel
