#pragma once
// Datagrams in and out by the batch, for a non-blocking socket: recvmmsg, with the runs that
// UDP receive offload (GRO) joined split back into datagrams; and sendmsg with UDP segmentation
// offload (GSO) for runs of equal size, else sendmmsg. Each segment stays its own datagram on
// the wire. Without offload in the kernel or for the socket's family, plain batches are used.
// DatagramReader is not thread-safe (one reader per socket); DatagramSender may send from
// several threads.
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/runtime/bytes.hpp"

namespace orvel {

class DatagramReader {
 public:
  static constexpr std::size_t slots = 32;
  static constexpr std::size_t slotBytes = 65536;  // a whole coalesced run

  // Asks the kernel to coalesce (UDP_GRO) when the socket is UDP; false when it will not.
  static bool enableCoalescing(int fd);

  // Reads what is waiting, without blocking, and calls each for every datagram in arrival
  // order; a datagram over limit bytes is dropped. Returns the datagrams read, or -1 with
  // errno set (EAGAIN when nothing was waiting). The datagrams and sources it hands over stay
  // valid until the next read.
  using Each = std::function<void(ByteView datagram, const sockaddr* source, socklen_t length)>;
  int read(int fd, std::size_t limit, const Each& each);

 private:
  Bytes buffer_ = Bytes(slots * slotBytes);
  std::vector<sockaddr_storage> sources_ = std::vector<sockaddr_storage>(slots);
};

class DatagramSender {
 public:
  // Tries UDP GSO (for IPv4 and IPv6 sockets) once allowed; it switches itself off on a kernel
  // that refuses it.
  void allowSegmentation(bool allowed) { segmentation_ = allowed; }

  // Sends all of them in order to `to`; 0 when all went, else the errno of the first that
  // did not (and nothing after it was sent).
  int send(int fd, const std::vector<Bytes>& datagrams, const sockaddr* to, socklen_t length);

 private:
  int sendSegmented(int fd, const std::vector<Bytes>& datagrams, std::size_t first,
                    std::size_t count, const sockaddr* to, socklen_t length);
  int sendEach(int fd, const std::vector<Bytes>& datagrams, std::size_t first, std::size_t count,
               const sockaddr* to, socklen_t length);
  std::atomic<bool> segmentation_ = false;
};

}  // namespace orvel
