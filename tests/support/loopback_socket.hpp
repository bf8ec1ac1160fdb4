#pragma once
// Plain sockets on 127.0.0.1 for tests: a peer that says only what the test tells it to, and a
// TCP listener that never accepts. Each owns its descriptor. Not thread-safe: one owner.
#include <chrono>
#include <cstdint>

#include "core/runtime/bytes.hpp"
#include "core/runtime/file_descriptor.hpp"

namespace orvel::testing {

class LoopbackSocket {
 public:
  enum class Type { stream, datagram };

  // Bound to an ephemeral port of sourceAddress, not yet connected.
  explicit LoopbackSocket(Type type, const char* sourceAddress = "127.0.0.1");
  // A stream socket connected to 127.0.0.1:port, or a datagram socket aimed at it.
  LoopbackSocket(Type type, std::uint16_t port);
  // The same from another loopback address (127.0.0.0/8), as a peer on another machine.
  LoopbackSocket(Type type, std::uint16_t port, const char* sourceAddress);

  bool connect(std::uint16_t port);
  bool connected() const { return connected_; }
  std::uint16_t localPort() const;
  int fd() const { return fd_.get(); }

  // The whole of bytes in one call.
  bool send(ByteView bytes) const;
  // True when something can be read within wait.
  bool readable(std::chrono::milliseconds wait) const;
  // True once the other end has closed a stream (end of stream or reset) within wait.
  bool waitClosedByPeer(std::chrono::milliseconds wait) const;

 private:
  FileDescriptor fd_;
  bool connected_ = false;
};

// A listening TCP socket of 127.0.0.1 that never accepts: connections stay in its backlog
// (backlog 0 holds one) and hear nothing.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16);
  bool listening() const { return listening_; }
  std::uint16_t port() const;

 private:
  LoopbackSocket socket_{LoopbackSocket::Type::stream};
  bool listening_ = false;
};

}  // namespace orvel::testing
