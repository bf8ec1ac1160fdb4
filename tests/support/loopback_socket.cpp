#include "tests/support/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace orvel::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

LoopbackSocket::LoopbackSocket(Type type, const char* sourceAddress)
    : fd_(::socket(AF_INET, (type == Type::stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0)) {
  sockaddr_in local = loopback(0);
  ::inet_pton(AF_INET, sourceAddress, &local.sin_addr);
  ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

LoopbackSocket::LoopbackSocket(Type type, std::uint16_t port) : LoopbackSocket(type) {
  connect(port);
}

LoopbackSocket::LoopbackSocket(Type type, std::uint16_t port, const char* sourceAddress)
    : LoopbackSocket(type, sourceAddress) {
  connect(port);
}

bool LoopbackSocket::connect(std::uint16_t port) {
  const sockaddr_in to = loopback(port);
  connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  return connected_;
}

std::uint16_t LoopbackSocket::localPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

bool LoopbackSocket::send(ByteView bytes) const {
  return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

bool LoopbackSocket::readable(std::chrono::milliseconds wait) const {
  pollfd ready{fd_.get(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(wait.count())) == 1;
}

bool LoopbackSocket::waitClosedByPeer(std::chrono::milliseconds wait) const {
  char buffer[4096];
  while (readable(wait)) {
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
  return false;
}

LoopbackListener::LoopbackListener(int backlog) {
  listening_ = ::listen(socket_.fd(), backlog) == 0;
}

std::uint16_t LoopbackListener::port() const {
  return socket_.localPort();
}

}  // namespace orvel::testing
