#include "core/files/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/system_error.hpp"

namespace orvel {

SourceFile SourceFile::open(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throwSystemError("Could not open the selected file");
  if (!S_ISREG(info.st_mode)) throw OrvelError::permission(notRegularText);

  // The path may have been swapped since lstat: refuse a link again and look at what was
  // really opened. O_NONBLOCK keeps a FIFO put there from blocking the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) throw OrvelError::permission(notRegularText);
    throwSystemError("Could not open the selected file");
  }
  if (::fstat(fd.get(), &info) != 0) throwSystemError("Could not open the selected file");
  if (!S_ISREG(info.st_mode)) throw OrvelError::permission(notRegularText);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throwSystemError("Could not open the selected file");
  return SourceFile(std::move(fd));
}

std::int64_t SourceFile::length() {
  const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
  if (end < 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0)
    throwSystemError("Could not read the selected file");
  return static_cast<std::int64_t>(end);
}

Bytes SourceFile::read(std::size_t count) {
  Bytes out(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n = ::read(fd_.get(), out.data() + filled, count - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError("Could not read the selected file");
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

}  // namespace orvel
