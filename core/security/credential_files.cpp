#include "core/security/credential_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace orvel {

namespace fs = std::filesystem;

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that close() may carry for buffered writes.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

std::int32_t statusOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return CredentialItems::writePermission;
    case ENOSPC:
    case EDQUOT:
      return CredentialItems::diskFull;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return CredentialItems::notAvailable;
    default:
      return CredentialItems::ioFailure;
  }
}

// Names become file names: anything but letters, digits, '.', '_' and '-' is %XX-escaped, so
// no name can reach outside the folder and "a@b" + "c" never meets "a" + "b@c".
std::string escaped(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

bool writeAll(int fd, ByteView data) {
  std::size_t at = 0;
  while (at < data.size()) {
    const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

fs::path CredentialFiles::defaultFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return fs::path(data) / "orvel";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry ? entry->pw_dir : "/";
  }
  return fs::path(home) / ".local" / "share" / "orvel";
}

CredentialFiles::CredentialFiles(fs::path folder) : folder_(std::move(folder)) {}

fs::path CredentialFiles::itemPath(std::string_view service, std::string_view account) const {
  return folder_ / (escaped(service) + "@" + escaped(account) + ".credential");
}

std::int32_t CredentialFiles::update(std::string_view service, std::string_view account,
                                     ByteView data) {
  const fs::path item = itemPath(service, account);
  struct stat info {};
  if (::lstat(item.c_str(), &info) != 0) return errno == ENOENT ? itemNotFound : statusOf(errno);
  if (!S_ISREG(info.st_mode)) return ioFailure;
  if (const auto status = prepareFolder(); status != success) return status;
  return write(item, data, true);
}

std::int32_t CredentialFiles::add(std::string_view service, std::string_view account,
                                  ByteView data) {
  if (const auto status = prepareFolder(); status != success) return status;
  return write(itemPath(service, account), data, false);
}

std::int32_t CredentialFiles::copy(std::string_view service, std::string_view account,
                                   Bytes& data) {
  FileDescriptor fd(::open(itemPath(service, account).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? itemNotFound : statusOf(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return statusOf(errno);
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > maximumItemSize)
    return ioFailure;
  Bytes out(maximumItemSize + 1);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return statusOf(errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > maximumItemSize) return ioFailure;  // grew while being read
  }
  out.resize(filled);
  data = std::move(out);
  return success;
}

// Creates the folder (and missing parents) with mode 0700, and narrows an existing folder
// that others could read.
std::int32_t CredentialFiles::prepareFolder() const {
  fs::path partial;
  for (const auto& part : folder_) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return statusOf(errno);
  }
  struct stat info {};
  if (::stat(folder_.c_str(), &info) != 0) return statusOf(errno);
  if (!S_ISDIR(info.st_mode)) return notAvailable;
  if ((info.st_mode & 077) != 0 && ::chmod(folder_.c_str(), 0700) != 0) return statusOf(errno);
  return success;
}

std::int32_t CredentialFiles::write(const fs::path& item, ByteView data, bool replace) const {
  std::string temporary = (folder_ / ("." + item.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) return statusOf(errno);
  if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return statusOf(error);
  }
  std::int32_t status = success;
  if (replace) {
    if (::rename(temporary.c_str(), item.c_str()) != 0) {
      status = statusOf(errno);
      ::unlink(temporary.c_str());
    }
  } else {
    // link, unlike rename, refuses to replace: an item that appeared meanwhile is kept.
    if (::link(temporary.c_str(), item.c_str()) != 0)
      status = errno == EEXIST ? duplicateItem : statusOf(errno);
    ::unlink(temporary.c_str());
  }
  if (status != success) return status;
  // Make the new directory entry durable too.
  FileDescriptor directory(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return success;
}

}  // namespace orvel
