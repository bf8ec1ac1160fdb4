#include "core/files/staged_file.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/system_error.hpp"

namespace orvel {

namespace {

// Start writing back every few MiB, so the flush at commit() finds little left to do instead of
// the whole file (the kernel would otherwise hold it all in memory until then).
constexpr std::int64_t kFlushAhead = 8 * 1024 * 1024;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileDescriptor openReceiveFolder(const std::filesystem::path& directory) {
  struct stat info {};
  if (::lstat(directory.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    throw OrvelError::permission(StagedFile::linkedFolderText);
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw std::system_error(error, "Could not create the receive folder");
  // O_NOFOLLOW catches a link put in its place since the check above.
  FileDescriptor folder(::open(directory.c_str(), kFolderFlags));
  if (!folder) {
    if (errno == ELOOP) throw OrvelError::permission(StagedFile::linkedFolderText);
    throwSystemError("Could not open the receive folder");
  }
  return folder;
}

// Gives `from` the name `to` in the same folder, failing rather than replacing anything there.
bool linkWithoutReplacing(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // File systems without RENAME_NOREPLACE: link() refuses an existing name just the same.
  if (::linkat(folder, from, folder, to, 0) != 0) return false;
  if (::unlinkat(folder, from, 0) == 0) return true;
  const int error = errno;
  ::unlinkat(folder, to, 0);
  errno = error;
  return false;
}

}  // namespace

StagedFile StagedFile::create(const std::filesystem::path& directory, const std::string& folderName,
                              const std::string& finalName) {
  StagedFile staged;
  const FileDescriptor receiveFolder = openReceiveFolder(directory);
  if (::mkdirat(receiveFolder.get(), folderName.c_str(), 0777) != 0)
    throwSystemError("Could not create the transfer folder");
  staged.folder_ = FileDescriptor(::openat(receiveFolder.get(), folderName.c_str(), kFolderFlags));
  if (!staged.folder_) throwSystemError("Could not open the transfer folder");
  staged.file_ = FileDescriptor(::openat(
      staged.folder_.get(), partName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!staged.file_) throw OrvelError::permission(createFailedText);
  staged.staged_ = true;
  staged.finalName_ = finalName;
  staged.part_ = directory / folderName / partName;
  staged.destination_ = directory / folderName / finalName;
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      finalName_(std::move(other.finalName_)),
      part_(std::move(other.part_)),
      destination_(std::move(other.destination_)),
      staged_(std::exchange(other.staged_, false)),
      written_(other.written_),
      flushStarted_(other.flushStarted_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    finalName_ = std::move(other.finalName_);
    part_ = std::move(other.part_);
    destination_ = std::move(other.destination_);
    staged_ = std::exchange(other.staged_, false);
    written_ = other.written_;
    flushStarted_ = other.flushStarted_;
  }
  return *this;
}

void StagedFile::write(ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwSystemError("Could not write the received file");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    written_ += n;
  }
  if (written_ - flushStarted_ >= kFlushAhead) {
    // Only a hint: errors show up at the fsync in commit().
    ::sync_file_range(file_.get(), flushStarted_, written_ - flushStarted_, SYNC_FILE_RANGE_WRITE);
    flushStarted_ = written_;
  }
}

std::filesystem::path StagedFile::commit() {
  if (::fsync(file_.get()) != 0) throwSystemError("Could not save the received file");
  if (!file_.close()) throwSystemError("Could not save the received file");
  if (!linkWithoutReplacing(folder_.get(), partName, finalName_.c_str()))
    throwSystemError("Could not save the received file");
  staged_ = false;
  // Make the new name durable too; the file's own bytes are already on disk.
  ::fsync(folder_.get());
  return destination_;
}

void StagedFile::discard() noexcept {
  file_.close();
  if (staged_ && folder_) ::unlinkat(folder_.get(), partName, 0);
  staged_ = false;
}

}  // namespace orvel
