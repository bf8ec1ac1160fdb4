#pragma once
// The low-latency video path: one DTLS 1.2 PSK association over UDP carrying fragmented
// frames, paced per frame, kept alive by a one-second ping that also measures round-trip
// time, and shut down at the first sign of trouble.
// Threading: all state is confined to its serial queue ("orvel.media"); public operations may
// be called from any thread and post onto it; callbacks run on the queue.
//
// The host listens on the bind host with a fresh key and answers ClientHellos statelessly with a
// cookie (DTLSv1_listen). Sources that return their cookie shake hands side by side, a few at
// a time, each within its own time-out (DtlsHandshakes); the first to complete the handshake
// with the key is adopted, and datagrams of any other source are dropped from then on. So
// someone who finds the port but lacks the key can neither take the path nor hold it up. The
// client connects with the offered key.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/media/datagram_keep_alive.hpp"
#include "core/media/datagram_reception.hpp"
#include "core/media/media_feedback.hpp"
#include "core/protocol/media_offer.hpp"
#include "core/runtime/bytes.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/executor.hpp"

namespace asio {
class io_context;
}

namespace orvel {

enum class MediaSendResult {
  sent,         // every datagram of the frame was handed to the network
  busy,         // the previous frame is still going out, the frame cannot be fragmented, or
                // it met a full send buffer and was dropped
  unavailable,  // no usable association
};

class DatagramVideo : public std::enable_shared_from_this<DatagramVideo> {
 public:
  static constexpr const char* queueLabel = "orvel.media";
  static constexpr std::string_view unpacedOption = "--unpaced-datagrams";
  static constexpr Nanos keepAliveInterval = DatagramKeepAlive::interval;
  static constexpr std::uint64_t silenceLimitNanos = DatagramKeepAlive::silenceLimitNanos;
  static constexpr std::size_t maximumRttSamples = DatagramKeepAlive::maximumRttSamples;
  static constexpr std::size_t minimumFrame = DatagramReception::minimumFrame;
  static constexpr std::size_t keyLength = 32;

  struct Config {
    bool paced = true;             // false when the process runs with "--unpaced-datagrams"
    std::shared_ptr<Clock> clock;  // SystemClock when absent
  };

  // The socket runs on context (any thread of it); queue is the object's own serial queue.
  static std::shared_ptr<DatagramVideo> create(asio::io_context& context,
                                               std::shared_ptr<Executor> queue, Config config);
  static std::shared_ptr<DatagramVideo> create(asio::io_context& context,
                                               std::shared_ptr<Executor> queue);
  ~DatagramVideo();
  DatagramVideo(const DatagramVideo&) = delete;
  DatagramVideo& operator=(const DatagramVideo&) = delete;

  // Set before listen or connect; called on the queue.
  std::function<void()> onSent;
  std::function<void()> onReady;
  std::function<void(Bytes)> onVideo;
  std::function<void()> onFailure;  // at most once, never after close

  // Host. Throws OrvelError::invalidAddress unless bindHost is 127.0.0.1, in 100.64.0.0/10 or
  // a private IPv4 range, and OrvelError::permission when no random key can be made. offer
  // runs on the queue once the socket is bound.
  void listen(std::string_view bindHost, std::function<void(MediaOffer)> offer);
  // Client. Throws OrvelError::invalidMessage for port 0 or a key that is not 32 bytes.
  void connect(std::string host, std::uint16_t port, ByteView key);

  // One frame in flight: a frame that finds the previous one still going out completes busy.
  // Sending never waits for the socket: a frame whose datagram meets a full send buffer is
  // abandoned there and completes busy, and the drop is counted.
  void send(std::shared_ptr<const Bytes> frame, std::uint64_t sequence,
            std::function<void(MediaSendResult)> completion);
  // Client: the path's statistics since the last call, then the counters start again.
  void makeFeedback(double decodeQueueMS, std::function<void(MediaFeedback)> callback);
  void applyFeedback(MediaFeedback feedback, std::int64_t frameRate);
  // Shuts the path down without calling onFailure.
  void close();

  struct Statistics {
    std::uint64_t droppedSends = 0;       // datagrams that met a full send buffer
    std::uint64_t receivedDatagrams = 0;  // datagrams taken from the socket, any source
    std::uint64_t receivedMessages = 0;   // messages of the association
    std::size_t handshakes = 0;           // host: handshakes in progress before adoption
  };
  // Thread-safe.
  Statistics statistics() const;

  const std::shared_ptr<Executor>& queue() const { return queue_; }
  // The pacing bit rate; read on the queue.
  std::int64_t bitrate() const;

 private:
  struct Impl;
  DatagramVideo(asio::io_context& context, std::shared_ptr<Executor> queue, Config config);

  std::shared_ptr<Executor> queue_;
  std::unique_ptr<Impl> impl_;
};

// True for dotted IPv4 127.0.0.1, 100.64.0.0/10, 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool isDatagramBindHost(std::string_view host);

}  // namespace orvel
