#include "platform/wlroots/sway_ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {

std::string fromEnvironment() {
  const char* value = std::getenv("SWAYSOCK");
  return value ? value : "";
}

std::string systemReason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Waits for events on fd until deadline; false when it passed.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;  // errors and hang-ups show in the next call
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

SwayIpc::SwayIpc(std::optional<std::string> socketPath, std::chrono::milliseconds timeout)
    : path_(socketPath ? std::move(*socketPath) : fromEnvironment()), timeout_(timeout) {}

SwayIpc::Result<std::vector<SwayIpc::CommandResult>> SwayIpc::runCommand(
    std::string_view commands) {
  // sway reads the payload as a C string: whatever followed a NUL would be dropped unseen.
  if (commands.find('\0') != std::string_view::npos)
    return std::string("a sway command cannot hold a NUL character");
  auto reply = request(sway_ipc::MessageType::runCommand, commands);
  if (auto* error = std::get_if<std::string>(&reply)) return std::move(*error);
  return sway_ipc::commandResults(std::get<Json>(reply));
}

std::optional<std::string> SwayIpc::run(std::string_view commands) {
  auto results = runCommand(commands);
  if (auto* error = std::get_if<std::string>(&results)) return std::move(*error);
  for (auto& result : std::get<std::vector<CommandResult>>(results)) {
    if (!result.success) return std::move(result.error);
  }
  return std::nullopt;
}

SwayIpc::Result<Json> SwayIpc::getTree() {
  return request(sway_ipc::MessageType::getTree, {});
}

SwayIpc::Result<Json> SwayIpc::getOutputs() {
  return request(sway_ipc::MessageType::getOutputs, {});
}

SwayIpc::Result<Json> SwayIpc::getVersion() {
  return request(sway_ipc::MessageType::getVersion, {});
}

SwayIpc::Result<Json> SwayIpc::request(sway_ipc::MessageType type, std::string_view payload) {
  std::lock_guard lock(mutex_);
  auto reply = exchangeLocked(type, payload);
  // After any failure the stream's place is unknown: start over next time.
  if (std::holds_alternative<std::string>(reply)) socket_.close();
  return reply;
}

SwayIpc::Result<Json> SwayIpc::exchangeLocked(sway_ipc::MessageType type,
                                              std::string_view payload) {
  if (payload.size() > sway_ipc::maximumPayload) return std::string("the request is too large");
  if (!socket_) {
    if (auto error = connectLocked()) return std::move(*error);
  }
  const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
  if (auto error = sendLocked(sway_ipc::encodeMessage(type, payload), deadline))
    return std::move(*error);
  std::uint8_t header[sway_ipc::headerSize];
  if (auto error = receiveLocked(header, sizeof header, deadline)) return std::move(*error);
  const auto length = sway_ipc::replyLength(header, type);
  if (auto* error = std::get_if<std::string>(&length)) return *error;
  Bytes body(std::get<std::uint32_t>(length));
  if (auto error = receiveLocked(body.data(), body.size(), deadline)) return std::move(*error);
  return sway_ipc::parsePayload(body);
}

std::optional<std::string> SwayIpc::connectLocked() {
  if (path_.empty()) return std::string("no sway IPC socket (SWAYSOCK is not set)");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof address.sun_path)
    return "the sway IPC socket path is too long: " + path_;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return systemReason("cannot make a socket for sway's IPC", errno);
  // A local stream socket connects at once or not at all (EAGAIN: its queue is full), so a
  // stuck sway cannot hold this up.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    return systemReason(("cannot connect to sway at " + path_).c_str(), error);
  }
  socket_ = std::move(fd);
  return std::nullopt;
}

std::optional<std::string> SwayIpc::sendLocked(const Bytes& message, Deadline deadline) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n =
        ::send(socket_.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(socket_.get(), POLLOUT, deadline))
        return std::string("sway did not take the request in time");
    } else {
      return systemReason("cannot send to sway", errno);
    }
  }
  return std::nullopt;
}

std::optional<std::string> SwayIpc::receiveLocked(std::uint8_t* into, std::size_t size,
                                                  Deadline deadline) {
  std::size_t received = 0;
  while (received < size) {
    const ssize_t n = ::recv(socket_.get(), into + received, size - received, 0);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return std::string("sway closed its IPC connection");
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(socket_.get(), POLLIN, deadline))
        return std::string("sway did not answer in time");
    } else {
      return systemReason("cannot read from sway", errno);
    }
  }
  return std::nullopt;
}

std::string SwayIpc::quoted(std::string_view argument) {
  std::string out;
  out.reserve(argument.size() + 2);
  out += '"';
  for (const char c : argument) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string SwayIpc::criterion(std::string_view key, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(key);
  out += "=\"^";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
    if (plain) {
      out += c;
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  out += "$\"";
  return out;
}

}  // namespace orvel
