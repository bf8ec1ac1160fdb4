#include "platform/pixels/cursor_png.hpp"

#include <png.h>

#include <algorithm>
#include <cstdint>

namespace orvel {

Bytes cursorPng(std::span<const unsigned long> premultipliedArgb, int width, int height) {
  if (width <= 0 || height <= 0 ||
      premultipliedArgb.size() !=
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return {};
  }
  Bytes rgba(premultipliedArgb.size() * 4);
  for (std::size_t i = 0; i < premultipliedArgb.size(); ++i) {
    const auto pixel = static_cast<std::uint32_t>(premultipliedArgb[i]);
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 0) continue;  // fully transparent: all zero
    for (int channel = 0; channel < 3; ++channel) {
      const std::uint32_t value = (pixel >> (16 - 8 * channel)) & 0xff;
      rgba[i * 4 + static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(
          std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha));
    }
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;  // 8-bit sRGB formats are straight alpha
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  png.resize(size);
  return png;
}

}  // namespace orvel
