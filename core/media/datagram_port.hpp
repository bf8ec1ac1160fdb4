#pragma once
// The video path's socket: one non-blocking datagram socket (UDP here, any datagram family
// in tests), its receive loop and its sends. A send never waits: a datagram that meets a full
// send buffer is dropped and counted, so a stalled peer cannot stall the sender or receiving.
// Received datagrams are read on the consumer's queue, in batches (recvmmsg), and handed over
// in place: a burst of a frame's datagrams costs one hop to the queue and no copy. The next
// read starts once a batch is consumed, so a consumer that falls behind leaves the excess to
// the kernel's bounded buffer, which drops it, and memory cannot grow.
// Thread-safe: sends and receives share the socket under a reader lock; close takes it alone.
// The lock is never held while calling out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

// After a standard header: Asio picks its allocator from libstdc++'s macros, and every
// file must pick the same one.
#include <asio/generic/datagram_protocol.hpp>

#include "core/media/datagram_batches.hpp"
#include "core/runtime/bytes.hpp"
#include "core/runtime/executor.hpp"

namespace asio {
class io_context;
}

namespace orvel {

class DatagramPort : public std::enable_shared_from_this<DatagramPort> {
 public:
  using Endpoint = asio::generic::datagram_protocol::endpoint;
  // Views into the port's receive buffer, valid only while the batch is being delivered.
  struct Received {
    ByteView datagram;
    const sockaddr* source;
    socklen_t sourceLength;
  };
  // One batch: what one read took, in arrival order.
  using Deliver = std::function<void(std::span<const Received> batch)>;
  using Failed = std::function<void()>;

  static constexpr int defaultBufferBytes = 4 * 1024 * 1024;
  static constexpr std::size_t receiveLimit = 4096;  // our largest datagram is about 1,060 bytes
  static constexpr std::size_t receiveBatch = DatagramReader::slots;  // system call's worth
  static constexpr int readsPerWakeUp = 4;

  enum class SendOutcome { sent, dropped, failed };

  static std::shared_ptr<DatagramPort> create(asio::io_context& context);
  ~DatagramPort();
  DatagramPort(const DatagramPort&) = delete;
  DatagramPort& operator=(const DatagramPort&) = delete;

  // Opens, sets both buffer sizes and binds; false on any error.
  bool open(const Endpoint& local, int bufferBytes = defaultBufferBytes);
  // The bound IPv4 or IPv6 port; 0 for other families or before open.
  std::uint16_t port() const;

  // deliver and failed run on queue, which the caller keeps (the port holds it weakly, since
  // the queue's pending work holds the port); called once, before any send.
  void startReceiving(std::shared_ptr<Executor> queue, Deliver deliver, Failed failed);

  SendOutcome sendTo(ByteView datagram, const Endpoint& to);
  // The datagrams in order, as few system calls as the kernel allows (sendmmsg); stops at the
  // first that is dropped or fails and reports that.
  SendOutcome sendAllTo(const std::vector<Bytes>& datagrams, const Endpoint& to);
  std::uint64_t droppedSends() const { return droppedSends_.load(); }

  void close();

 private:
  explicit DatagramPort(asio::io_context& context);
  void receiveNext();
  void readable();
  void fail();

  std::atomic<std::uint64_t> droppedSends_{0};
  mutable std::shared_mutex mutex_;
  asio::generic::datagram_protocol::socket socket_;  // guarded by mutex_
  bool closed_ = false;                              // guarded by mutex_
  DatagramReader reader_;                            // touched only by the one outstanding receive
  std::vector<Received> batch_;                      // likewise
  DatagramSender sender_;
  std::weak_ptr<Executor> queue_;
  Deliver deliver_;
  Failed failed_;
};

// The raw socket address of an endpoint, e.g. to key cookies on it.
ByteView addressBytes(const DatagramPort::Endpoint& endpoint);

}  // namespace orvel
