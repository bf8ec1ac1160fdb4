#include "apps/client/frame_png.hpp"

#include <libyuv/convert_argb.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvel {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void writeFramePng(const PixelBuffer& picture, const std::string& path) {
  const int width = picture.width();
  const int height = picture.height();
  // libyuv's ARGB is B, G, R, A in memory; libpng swaps it back and drops the alpha byte.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  if (libyuv::NV12ToARGBMatrix(picture.plane(0), picture.stride(0), picture.plane(1),
                               picture.stride(1), bgra.data(), width * 4,
                               &libyuv::kYuvH709Constants, width, height) != 0)
    throw std::runtime_error("Cannot convert the picture for " + path);

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("Cannot write " + path + ": libpng is out of memory");
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = bgra.data() + y * width * 4;
  // libpng reports errors by longjmp; nothing here has a destructor that must run in between.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("Cannot write " + path + ": libpng failed");
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace orvel
