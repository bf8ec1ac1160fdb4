#include "platform/wlroots/shm_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <system_error>

#include "core/runtime/file_descriptor.hpp"

namespace orvel {

std::variant<std::unique_ptr<ShmBuffer>, std::string> ShmBuffer::make(wl_shm* shm,
                                                                      std::uint32_t format,
                                                                      int width, int height,
                                                                      int stride) {
  constexpr int largest = 16384;
  if (width < 1 || height < 1 || width > largest || height > largest || stride < width * 4 ||
      stride > largest * 8) {
    return "The compositor asked for a buffer of " + std::to_string(width) + "x" +
           std::to_string(height) + " pixels at " + std::to_string(stride) +
           " bytes a row, which this host does not accept";
  }
  std::unique_ptr<ShmBuffer> made(new ShmBuffer(format, width, height, stride));
  made->size_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const FileDescriptor memory(::memfd_create("orvel-screencopy", MFD_CLOEXEC));
  const auto failed = [](const std::string& what) {
    return "Cannot make a shared-memory buffer for the compositor: " + what + " (" +
           std::generic_category().message(errno) + ")";
  };
  if (!memory) return failed("memfd_create");
  if (::ftruncate(memory.get(), static_cast<off_t>(made->size_)) != 0) return failed("ftruncate");
  void* mapped = ::mmap(nullptr, made->size_, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
  if (mapped == MAP_FAILED) return failed("mmap");
  made->data_ = mapped;
  wl_shm_pool* pool = wl_shm_create_pool(shm, memory.get(), static_cast<std::int32_t>(made->size_));
  made->buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
  // The buffer keeps the pool's memory; the pool object itself is no longer needed.
  wl_shm_pool_destroy(pool);
  return made;
}

ShmBuffer::~ShmBuffer() {
  if (buffer_) wl_buffer_destroy(buffer_);
  if (data_) ::munmap(data_, size_);
}

}  // namespace orvel
