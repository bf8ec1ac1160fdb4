#include "core/runtime/file_descriptor.hpp"

#include <unistd.h>

namespace orvel {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  return ::close(release()) == 0;
}

}  // namespace orvel
