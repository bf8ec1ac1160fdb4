#pragma once
// Test helpers for comparing pictures: an area of an X screen as RGB (as the server holds it,
// without the pointer), PNG files read and written through libpng, and PSNR.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

struct Rgb {
  std::vector<std::uint8_t> pixels;  // width × height × 3
  int width = 0;
  int height = 0;
};

inline Rgb screenshot(Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  Rgb out{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3), width, height};
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      auto* rgb = &out.pixels[(static_cast<std::size_t>(row) * width + column) * 3];
      rgb[0] = static_cast<std::uint8_t>(pixel >> 16);
      rgb[1] = static_cast<std::uint8_t>(pixel >> 8);
      rgb[2] = static_cast<std::uint8_t>(pixel);
    }
  XDestroyImage(image);
  return out;
}

inline std::optional<Rgb> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Rgb out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
  return out;
}

// Creates the folder first; false when the file could not be written.
inline bool writePng(const Rgb& picture, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

// Of two pictures of the same size; 99 for identical ones.
inline double psnr(const Rgb& a, const Rgb& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    squared += d * d;
  }
  const double mse = squared / static_cast<double>(a.pixels.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace orvel::testing
