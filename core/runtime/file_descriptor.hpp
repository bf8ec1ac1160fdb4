#pragma once
// An owned POSIX file descriptor, closed when dropped. Not thread-safe: one owner.
#include <utility>

namespace orvel {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now; false (errno set) when close reported an error, such as a failed write-back
  // of buffered data. The descriptor is gone either way.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace orvel
