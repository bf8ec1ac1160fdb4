#include "core/runtime/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/runtime/file_descriptor.hpp"

namespace orvel {

namespace {

std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> replaceFileAtomically(const std::filesystem::path& file,
                                                 std::string_view contents, mode_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return "Cannot create " + file.parent_path().string() + ": " + ec.message();
  std::string temporary = file.string() + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (!fd) return errnoText("Cannot write " + file.string());
  if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), contents) || ::fsync(fd.get()) != 0 ||
      !fd.close()) {
    auto problem = errnoText("Cannot write " + temporary);
    ::unlink(temporary.c_str());
    return problem;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    auto problem = errnoText("Cannot replace " + file.string());
    ::unlink(temporary.c_str());
    return problem;
  }
  // The rename itself is durable once the folder is synced.
  FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return std::nullopt;
}

}  // namespace orvel
