#include "core/security/credential_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

namespace orvel {

namespace fs = std::filesystem;

namespace {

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

std::string itemName(std::string_view service, std::string_view account) {
  return escaped(service) + "@" + escaped(account) + ".credential";
}

// A fresh name for the temporary file beside an item.
std::string temporaryName(const std::string& item) {
  static thread_local std::mt19937 random{std::random_device{}()};
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return "." + item + "." + suffix;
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
  return folder_ / itemName(service, account);
}

std::int32_t CredentialFiles::update(std::string_view service, std::string_view account,
                                     ByteView data) {
  FileDescriptor folder;
  if (const auto status = openFolder(false, folder); status != success) return status;
  const std::string name = itemName(service, account);
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? itemNotFound : statusOf(errno);
  if (!S_ISREG(info.st_mode)) return ioFailure;
  return write(folder.get(), name, data, true);
}

std::int32_t CredentialFiles::add(std::string_view service, std::string_view account,
                                  ByteView data) {
  FileDescriptor folder;
  if (const auto status = openFolder(true, folder); status != success) return status;
  return write(folder.get(), itemName(service, account), data, false);
}

std::int32_t CredentialFiles::copy(std::string_view service, std::string_view account,
                                   Bytes& data) {
  FileDescriptor folder;
  if (const auto status = openFolder(false, folder); status != success) return status;
  FileDescriptor fd(::openat(folder.get(), itemName(service, account).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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

// A missing folder is itemNotFound unless create is set; then it and its missing parents are
// made with mode 0700. An existing folder that others may only read is narrowed to 0700.
std::int32_t CredentialFiles::openFolder(bool create, FileDescriptor& folder) const {
  if (create) {
    fs::path partial;
    for (const auto& part : folder_) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return statusOf(errno);
    }
  }
  folder = FileDescriptor(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    if (error == ENOENT) return create ? statusOf(error) : itemNotFound;
    struct stat link {};
    if (::lstat(folder_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return unsafeFolder;
    return statusOf(error);
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return statusOf(errno);
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return unsafeFolder;
  if ((info.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0) return statusOf(errno);
  return success;
}

std::int32_t CredentialFiles::write(int folder, const std::string& name, ByteView data,
                                    bool replace) const {
  std::string temporary;
  FileDescriptor fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temporary = temporaryName(name);
    fd = FileDescriptor(::openat(folder, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return statusOf(errno);
  if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0 || !fd.close()) {
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return statusOf(error);
  }
  std::int32_t status = success;
  if (replace) {
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
      status = statusOf(errno);
      ::unlinkat(folder, temporary.c_str(), 0);
    }
  } else {
    // link, unlike rename, refuses to replace: an item that appeared meanwhile is kept.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0)
      status = errno == EEXIST ? duplicateItem : statusOf(errno);
    ::unlinkat(folder, temporary.c_str(), 0);
  }
  if (status != success) return status;
  // Make the new directory entry durable too.
  ::fsync(folder);
  return success;
}

}  // namespace orvel
