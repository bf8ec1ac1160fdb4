#include "platform/portal/cursor_meta.hpp"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstdint>
#include <cstring>

namespace orvel {

namespace {

// Where each of A, R, G, B sits in a pixel's four bytes.
struct Order {
  int a, r, g, b;
};

std::optional<Order> orderOf(std::uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_RGBA:
      return Order{3, 0, 1, 2};
    case SPA_VIDEO_FORMAT_BGRA:
      return Order{3, 2, 1, 0};
    case SPA_VIDEO_FORMAT_ARGB:
      return Order{0, 1, 2, 3};
    case SPA_VIDEO_FORMAT_ABGR:
      return Order{0, 3, 2, 1};
    default:
      return std::nullopt;
  }
}

// A copy of T at offset, when it lies inside size bytes.
template <typename T>
std::optional<T> at(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  if (offset > size || size - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, data + offset, sizeof(T));
  return value;
}

}  // namespace

std::optional<CursorMeta> readCursorMeta(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto cursor = at<spa_meta_cursor>(bytes, size, 0);
  if (!cursor || !spa_meta_cursor_is_valid(&*cursor)) return std::nullopt;
  CursorMeta meta;
  meta.position = {static_cast<double>(cursor->position.x),
                   static_cast<double>(cursor->position.y)};
  if (cursor->bitmap_offset < sizeof(spa_meta_cursor)) return meta;  // no new image
  const std::size_t bitmapAt = cursor->bitmap_offset;
  const auto bitmap = at<spa_meta_bitmap>(bytes, size, bitmapAt);
  if (!bitmap) return std::nullopt;
  if (bitmap->format == 0) return meta;  // no new image either
  CursorBitmap image;
  image.hotSpot = {static_cast<double>(cursor->hotspot.x), static_cast<double>(cursor->hotspot.y)};
  if (bitmap->offset < sizeof(spa_meta_bitmap) || bitmap->size.width == 0 ||
      bitmap->size.height == 0) {
    meta.bitmap = std::move(image);  // the pointer shows no image
    return meta;
  }
  const auto order = orderOf(bitmap->format);
  const std::size_t width = bitmap->size.width;
  const std::size_t height = bitmap->size.height;
  if (!order || width > largestCursor || height > largestCursor || bitmap->stride < 0 ||
      static_cast<std::size_t>(bitmap->stride) < width * 4)
    return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(bitmap->stride);
  const std::size_t pixelsAt = bitmapAt + bitmap->offset;
  if (pixelsAt > size || (size - pixelsAt) / stride < height - 1 ||
      size - pixelsAt - stride * (height - 1) < width * 4)
    return std::nullopt;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.premultipliedArgb.resize(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bytes + pixelsAt + y * stride;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * 4;
      image.premultipliedArgb[y * width + x] = (static_cast<unsigned long>(p[order->a]) << 24) |
                                               (static_cast<unsigned long>(p[order->r]) << 16) |
                                               (static_cast<unsigned long>(p[order->g]) << 8) |
                                               p[order->b];
    }
  }
  meta.bitmap = std::move(image);
  return meta;
}

}  // namespace orvel
