#pragma once
// A local file opened for sending: a regular file, never through a symbolic link, read from
// its start. Not thread-safe: one owner.
//
// Failures throw OrvelError::permission with a fixed user-facing text (not a regular file) or
// std::system_error whose what() describes the platform error.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/runtime/bytes.hpp"
#include "core/runtime/file_descriptor.hpp"

namespace orvel {

class SourceFile {
 public:
  static constexpr const char* notRegularText =
      "Choose one regular file. Zip folders before sending.";

  static SourceFile open(const std::filesystem::path& path);

  // Seeks to the end for the length, then back to the start.
  std::int64_t length();
  // Up to count bytes from the current position; fewer only at the end of the file.
  Bytes read(std::size_t count);

 private:
  explicit SourceFile(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace orvel
