#pragma once
// A wl_buffer in shared memory (a memfd) that the compositor writes into and this process reads.
// Not thread-safe: one owner on the connection's thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

struct wl_buffer;
struct wl_shm;

namespace orvel {

class ShmBuffer {
 public:
  // format: a wl_shm format code.
  static std::variant<std::unique_ptr<ShmBuffer>, std::string> make(wl_shm* shm,
                                                                    std::uint32_t format, int width,
                                                                    int height, int stride);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  bool matches(std::uint32_t format, int width, int height, int stride) const {
    return format == format_ && width == width_ && height == height_ && stride == stride_;
  }
  wl_buffer* buffer() const { return buffer_; }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }

 private:
  ShmBuffer(std::uint32_t format, int width, int height, int stride)
      : format_(format), width_(width), height_(height), stride_(stride) {}

  const std::uint32_t format_;
  const int width_;
  const int height_;
  const int stride_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  wl_buffer* buffer_ = nullptr;
};

}  // namespace orvel
