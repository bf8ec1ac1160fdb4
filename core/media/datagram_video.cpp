#include "core/media/datagram_video.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include "core/media/media_rate_controller.hpp"
#include "core/media/packet_pacing.hpp"
#include "core/media/video_fragments.hpp"
#include "core/media/video_reassembly.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/protocol/bind_address.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_transport.hpp"

namespace orvel {

namespace {

using asio::ip::udp;

constexpr std::uint8_t probeByte = 0x00;
constexpr std::uint8_t pingByte = 0x01;
constexpr std::uint8_t pongByte = 0x02;
constexpr std::size_t pingLength = 9;
constexpr int linkMtu = 1500;
constexpr int socketBufferBytes = 4 * 1024 * 1024;
constexpr std::size_t receiveLimit = 4096;  // our largest datagram is about 1,060 bytes

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The UDP socket, shared by the io_context thread that receives and the media queue that sends
// and closes. Thread-safe: one mutex serialises every use of the socket object.
class UdpPort : public std::enable_shared_from_this<UdpPort> {
 public:
  using Deliver = std::function<void(udp::endpoint, Bytes)>;
  using Failed = std::function<void()>;

  explicit UdpPort(asio::io_context& context) : socket_(context) {}

  // Opens and binds; false on any error.
  bool open(const udp::endpoint& local) {
    std::lock_guard guard(lock_);
    asio::error_code error;
    socket_.open(local.protocol(), error);
    if (error) return false;
    socket_.set_option(asio::socket_base::receive_buffer_size(socketBufferBytes), error);
    socket_.set_option(asio::socket_base::send_buffer_size(socketBufferBytes), error);
    socket_.bind(local, error);
    return !error;
  }

  std::uint16_t port() const {
    std::lock_guard guard(lock_);
    asio::error_code error;
    const auto local = socket_.local_endpoint(error);
    return error ? 0 : local.port();
  }

  // deliver and failed run on the io_context thread; set once before the first call.
  void startReceiving(Deliver deliver, Failed failed) {
    deliver_ = std::move(deliver);
    failed_ = std::move(failed);
    receiveNext();
  }

  bool sendTo(ByteView bytes, const udp::endpoint& to) {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    asio::error_code error;
    socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, error);
    return !error;
  }

  void close() {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    socket_.close(ignored);
  }

  // Datagrams handed to deliver and not yet taken by the queue.
  std::atomic<std::size_t> queued{0};

 private:
  void receiveNext() {
    std::lock_guard guard(lock_);
    if (closed_) return;
    socket_.async_receive_from(
        asio::buffer(buffer_), source_,
        [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
          self->received(error, length);
        });
  }

  void received(const asio::error_code& error, std::size_t length) {
    {
      std::lock_guard guard(lock_);
      if (closed_) return;
    }
    if (error) {
      if (error != asio::error::operation_aborted) failed_();
      return;
    }
    if (queued.load() < DatagramVideo::maximumQueuedDatagrams) {
      ++queued;
      deliver_(source_, Bytes(buffer_.begin(), buffer_.begin() + static_cast<long>(length)));
    }
    receiveNext();
  }

  mutable std::mutex lock_;
  udp::socket socket_;
  bool closed_ = false;
  // Touched only by the one outstanding receive.
  std::array<std::uint8_t, receiveLimit> buffer_{};
  udp::endpoint source_;
  Deliver deliver_;
  Failed failed_;
};

Bytes addressBytes(const udp::endpoint& endpoint) {
  Bytes out;
  if (endpoint.address().is_v4()) {
    const auto bytes = endpoint.address().to_v4().to_bytes();
    out.assign(bytes.begin(), bytes.end());
  } else {
    const auto bytes = endpoint.address().to_v6().to_bytes();
    out.assign(bytes.begin(), bytes.end());
  }
  appendBigEndian(out, endpoint.port());
  return out;
}

}  // namespace

bool isDatagramBindHost(std::string_view host) {
  if (host == "127.0.0.1") return true;
  const auto octets = BindAddress::parse(host);
  if (!octets) return false;
  const auto [a, b, c, d] = *octets;
  (void)c;
  (void)d;
  return (a == 100 && (b & 0xC0) == 64) || a == 10 || (a == 172 && (b & 0xF0) == 16) ||
         (a == 192 && b == 168);
}

struct DatagramVideo::Impl {
  Impl(DatagramVideo& owner, asio::io_context& io, Config config)
      : self(owner),
        context(io),
        clock(config.clock ? std::move(config.clock) : SystemClock::shared()),
        paced(config.paced) {}

  DatagramVideo& self;
  std::weak_ptr<DatagramVideo> weak;
  asio::io_context& context;
  std::shared_ptr<Clock> clock;
  bool paced;

  std::shared_ptr<UdpPort> port;
  TransportParameters parameters;
  std::unique_ptr<SSL, SslFree> ssl;
  BIO* incoming = nullptr;  // owned by ssl
  BIO* outgoing = nullptr;  // owned by ssl
  bool started = false;
  bool awaitingAssociation = false;  // host: cookies answered, nobody adopted yet
  bool adopted = false;
  bool handshakeDone = false;
  udp::endpoint peer;
  udp::endpoint cookieSource;  // the sender of the datagram DTLSv1_listen is looking at
  std::array<unsigned char, 32> cookieSecret{};

  VideoReassembly assembly;
  bool stopped = false;
  bool busy = false;
  bool ready = false;
  std::uint64_t lastReceived = 0;
  std::uint64_t previousSequence = 0;
  std::int64_t receivedFrames = 0;
  std::uint64_t missingFrames = 0;
  TimerHandle timeout;
  TimerHandle retransmit;
  MediaRateController rate;
  std::deque<double> rtts;

  VideoFragments::Datagrams datagrams;
  Bytes plain = Bytes(20 * 1024);
  Bytes wire;

  std::uint64_t now() const { return clock->monotonicNanos(); }

  // --- set-up ---

  static int cookieIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }

  static bool cookieFor(SSL* ssl, unsigned char* out, std::size_t* length) {
    auto* impl = static_cast<Impl*>(SSL_get_ex_data(ssl, cookieIndex()));
    if (!impl) return false;
    const Bytes source = addressBytes(impl->cookieSource);
    return EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, impl->cookieSecret.data(),
                     impl->cookieSecret.size(), source.data(), source.size(), out, 32,
                     length) != nullptr;
  }

  static int generateCookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
    std::size_t made = 0;
    if (!cookieFor(ssl, cookie, &made)) return 0;
    *length = static_cast<unsigned int>(made);
    return 1;
  }

  static int verifyCookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
    std::array<unsigned char, 32> expected{};
    std::size_t made = 0;
    if (!cookieFor(ssl, expected.data(), &made) || length != made) return 0;
    return CRYPTO_memcmp(cookie, expected.data(), made) == 0 ? 1 : 0;
  }

  void makeSsl(bool server) {
    SSL* made = SSL_new(parameters.context.get());
    if (!made) throw std::runtime_error("SSL_new failed");
    ssl.reset(made);
    incoming = BIO_new(BIO_s_mem());
    outgoing = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(incoming, -1);
    BIO_set_mem_eof_return(outgoing, -1);
    SSL_set_bio(made, incoming, outgoing);
    SSL_set_options(made, SSL_OP_NO_QUERY_MTU);
    DTLS_set_link_mtu(made, linkMtu);
    SSL_set_ex_data(made, cookieIndex(), this);
    if (server) {
      SSL_set_options(made, SSL_OP_COOKIE_EXCHANGE);
      SSL_set_accept_state(made);
    } else {
      SSL_set_connect_state(made);
    }
  }

  bool openPort(const udp::endpoint& local) {
    port = std::make_shared<UdpPort>(context);
    if (!port->open(local)) return false;
    std::weak_ptr<DatagramVideo> target = weak;
    std::weak_ptr<UdpPort> weakPort = port;
    auto queue = self.queue_;
    port->startReceiving(
        [target, weakPort, queue](udp::endpoint source, Bytes bytes) {
          queue->post([target, weakPort, source, bytes = std::move(bytes)] {
            if (auto owner = weakPort.lock()) --owner->queued;
            if (auto strong = target.lock()) strong->impl_->received(source, bytes);
          });
        },
        [target, queue] {
          queue->post([target] {
            if (auto strong = target.lock()) strong->impl_->shutdown();
          });
        });
    return true;
  }

  void startListening(const std::string& host, std::function<void(MediaOffer)> offer, Bytes key) {
    if (started || stopped) return;
    started = true;
    asio::error_code error;
    const auto address = asio::ip::make_address_v4(host, error);
    if (error || !openPort(udp::endpoint(address, 0))) {
      shutdown();
      return;
    }
    makeSsl(true);
    awaitingAssociation = true;
    const std::uint16_t bound = port->port();
    if (bound != 0 && offer) offer(MediaOffer{bound, std::move(key)});
  }

  void startConnecting(const std::string& host, std::uint16_t remotePort) {
    if (started || stopped) return;
    started = true;
    asio::error_code error;
    udp::resolver resolver(context);
    const auto results = resolver.resolve(udp::v4(), host, std::to_string(remotePort),
                                          udp::resolver::numeric_service, error);
    if (error || results.empty()) {
      shutdown();
      return;
    }
    const udp::endpoint remote = *results.begin();
    if (!openPort(udp::endpoint(udp::v4(), 0))) {
      shutdown();
      return;
    }
    makeSsl(false);
    adopt(remote);
    handshake();
  }

  void adopt(const udp::endpoint& remote) {
    peer = remote;
    adopted = true;
    awaitingAssociation = false;
    lastReceived = now();
    std::weak_ptr<DatagramVideo> target = weak;
    timeout = self.queue_->repeatEvery(keepAliveInterval, [target] {
      if (auto strong = target.lock()) strong->impl_->tick();
    });
  }

  // --- DTLS plumbing ---

  // Everything OpenSSL wrote goes out as one datagram.
  bool flush(const udp::endpoint& to) {
    const std::size_t pending = BIO_ctrl_pending(outgoing);
    if (pending == 0) return true;
    wire.resize(pending);
    const int read = BIO_read(outgoing, wire.data(), static_cast<int>(pending));
    if (read <= 0) return true;
    return port && port->sendTo(ByteView(wire.data(), static_cast<std::size_t>(read)), to);
  }

  bool write(ByteView message) {
    if (!ssl || !handshakeDone) return false;
    ERR_clear_error();
    const int written = SSL_write(ssl.get(), message.data(), static_cast<int>(message.size()));
    if (written != static_cast<int>(message.size())) {
      ERR_clear_error();
      return false;
    }
    return flush(peer);
  }

  void feed(ByteView datagram) {
    (void)BIO_reset(incoming);
    BIO_write(incoming, datagram.data(), static_cast<int>(datagram.size()));
  }

  void received(const udp::endpoint& source, ByteView datagram) {
    if (stopped || !ssl) return;
    if (awaitingAssociation) {
      listenStep(source, datagram);
      return;
    }
    // Only the adopted peer is heard; every later association is refused by silence.
    if (!adopted || source != peer) return;
    feed(datagram);
    if (!handshakeDone) {
      handshake();
      if (!handshakeDone || stopped) return;
    }
    readMessages();
  }

  // Stateless until a ClientHello returns our cookie: a spoofed source costs one reply.
  void listenStep(const udp::endpoint& source, ByteView datagram) {
    feed(datagram);
    cookieSource = source;
    ERR_clear_error();
    BIO_ADDR* client = BIO_ADDR_new();
    const int result = DTLSv1_listen(ssl.get(), client);
    BIO_ADDR_free(client);
    ERR_clear_error();
    if (result <= 0) {
      // The HelloVerifyRequest (if any) goes back; nothing is kept.
      flush(source);
      (void)BIO_reset(outgoing);
      return;
    }
    adopt(source);
    handshake();
    if (handshakeDone && !stopped) readMessages();
  }

  void handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl.get());
    const int error = SSL_get_error(ssl.get(), result);
    ERR_clear_error();
    if (!flush(peer)) {
      shutdown();
      return;
    }
    if (result == 1) {
      retransmit.cancel();
      if (!SecureTransport::negotiatedApplicationProtocol(ssl.get())) {
        shutdown();
        return;
      }
      handshakeDone = true;
      becomeReady();
      return;
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      shutdown();
      return;
    }
    armRetransmit();
  }

  void armRetransmit() {
    retransmit.cancel();
    timeval delay{};
    if (DTLSv1_get_timeout(ssl.get(), &delay) != 1) return;
    const Nanos wait =
        std::chrono::seconds(delay.tv_sec) + std::chrono::microseconds(delay.tv_usec);
    std::weak_ptr<DatagramVideo> target = weak;
    retransmit = self.queue_->postAfter(wait, [target] {
      auto strong = target.lock();
      if (!strong) return;
      Impl& impl = *strong->impl_;
      if (impl.stopped || impl.handshakeDone || !impl.ssl) return;
      ERR_clear_error();
      if (DTLSv1_handle_timeout(impl.ssl.get()) < 0) {
        ERR_clear_error();
        impl.shutdown();
        return;
      }
      if (!impl.flush(impl.peer)) {
        impl.shutdown();
        return;
      }
      impl.armRetransmit();
    });
  }

  void becomeReady() {
    ready = true;
    if (auto callback = self.onReady) callback();
    if (stopped) return;
    const std::uint8_t probe = probeByte;
    if (!write(ByteView(&probe, 1))) shutdown();
  }

  void readMessages() {
    while (!stopped) {
      ERR_clear_error();
      const int read = SSL_read(ssl.get(), plain.data(), static_cast<int>(plain.size()));
      if (read > 0) {
        handleMessage(ByteView(plain.data(), static_cast<std::size_t>(read)));
        continue;
      }
      const int error = SSL_get_error(ssl.get(), read);
      ERR_clear_error();
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
      shutdown();  // close_notify, a fatal alert or a broken record layer
      return;
    }
  }

  // --- the association's messages ---

  void handleMessage(ByteView message) {
    const std::uint64_t arrived = now();
    lastReceived = arrived;
    if (message.size() == pingLength && message[0] == pingByte) {
      Bytes pong(message.begin(), message.end());
      pong[0] = pongByte;
      if (!write(pong)) shutdown();
      return;
    }
    if (message.size() == pingLength && message[0] == pongByte) {
      const auto stamp = readBigEndian<std::uint64_t>(message, 1);
      if (arrived >= stamp) {
        rtts.push_back(static_cast<double>(arrived - stamp) / 1'000'000.0);
        while (rtts.size() > maximumRttSamples) rtts.pop_front();
      }
      return;
    }
    if (message.size() == 1 && message[0] == probeByte) return;
    std::optional<Bytes> frame;
    try {
      frame = assembly.add(message, arrived);
    } catch (const OrvelError&) {
      shutdown();
      return;
    }
    if (!frame) return;
    if (frame->size() < minimumFrame) {
      shutdown();
      return;
    }
    const auto sequence = readBigEndian<std::uint64_t>(*frame, 0);
    if (previousSequence != 0 && sequence > previousSequence + 1)
      missingFrames += sequence - previousSequence - 1;
    previousSequence = sequence;
    ++receivedFrames;
    if (auto callback = self.onVideo) callback(std::move(*frame));
  }

  void tick() {
    if (stopped) return;
    const std::uint64_t current = now();
    if (current - lastReceived > silenceLimitNanos) {
      shutdown();
      return;
    }
    if (!handshakeDone) return;  // nothing can be sent before the handshake completes
    Bytes ping;
    ping.reserve(pingLength);
    ping.push_back(pingByte);
    appendBigEndian(ping, current);
    if (!write(ping)) shutdown();
  }

  // --- sending frames ---

  void sendFrame(const std::shared_ptr<const Bytes>& frame, std::uint64_t sequence,
                 const std::function<void(MediaSendResult)>& completion) {
    if (stopped || !ready || !adopted || !handshakeDone || !frame) {
      complete(completion, MediaSendResult::unavailable);
      return;
    }
    if (busy) {
      complete(completion, MediaSendResult::busy);
      return;
    }
    try {
      VideoFragments::fragment(*frame, sequence, datagrams);
    } catch (const OrvelError&) {
      complete(completion, MediaSendResult::busy);
      return;
    }
    busy = true;
    sendFrom(0, now(), static_cast<std::int64_t>(frame->size()), completion);
  }

  void sendFrom(std::size_t index, std::uint64_t start, std::int64_t frameBytes,
                const std::function<void(MediaSendResult)>& completion) {
    const std::size_t count = datagrams.size();
    while (true) {
      if (stopped) {
        busy = false;
        complete(completion, MediaSendResult::unavailable);
        return;
      }
      if (index == count) {
        busy = false;
        if (auto callback = self.onSent) callback();
        complete(completion, MediaSendResult::sent);
        return;
      }
      const std::uint64_t offset =
          paced ? PacketPacing::offset(static_cast<std::int64_t>(index),
                                       static_cast<std::int64_t>(count), frameBytes, rate.bitrate())
                : 0;
      const std::uint64_t deadline = start + offset;
      const std::uint64_t current = now();
      if (index % PacketPacing::burst == 0 && deadline > current) {
        std::weak_ptr<DatagramVideo> target = weak;
        self.queue_->postAfter(Nanos(deadline - current),
                               [target, index, start, frameBytes, completion] {
                                 if (auto strong = target.lock())
                                   strong->impl_->sendFrom(index, start, frameBytes, completion);
                                 else
                                   complete(completion, MediaSendResult::unavailable);
                               });
        return;
      }
      if (!write(datagrams[index])) {
        busy = false;
        shutdown();
        complete(completion, MediaSendResult::unavailable);
        return;
      }
      ++index;
    }
  }

  static void complete(const std::function<void(MediaSendResult)>& completion,
                       MediaSendResult result) {
    if (completion) completion(result);
  }

  // --- the end ---

  void shutdown() {
    if (stopped) return;
    stopped = true;
    ready = false;
    timeout.cancel();
    retransmit.cancel();
    if (ssl && handshakeDone) {
      // Best effort: the peer learns at once instead of after its silence limit.
      ERR_clear_error();
      SSL_shutdown(ssl.get());
      ERR_clear_error();
      flush(peer);
    }
    if (port) port->close();
    auto failure = std::move(self.onFailure);
    self.onFailure = nullptr;
    if (failure) failure();
  }
};

std::shared_ptr<DatagramVideo> DatagramVideo::create(asio::io_context& context,
                                                     std::shared_ptr<Executor> queue,
                                                     Config config) {
  std::shared_ptr<DatagramVideo> video(
      new DatagramVideo(context, std::move(queue), std::move(config)));
  video->impl_->weak = video;
  return video;
}

std::shared_ptr<DatagramVideo> DatagramVideo::create(asio::io_context& context,
                                                     std::shared_ptr<Executor> queue) {
  return create(context, std::move(queue), Config{});
}

DatagramVideo::DatagramVideo(asio::io_context& context, std::shared_ptr<Executor> queue,
                             Config config)
    : queue_(std::move(queue)), impl_(std::make_unique<Impl>(*this, context, std::move(config))) {
  RAND_bytes(impl_->cookieSecret.data(), static_cast<int>(impl_->cookieSecret.size()));
}

DatagramVideo::~DatagramVideo() {
  impl_->timeout.cancel();
  impl_->retransmit.cancel();
  if (impl_->port) impl_->port->close();
}

void DatagramVideo::listen(std::string_view bindHost, std::function<void(MediaOffer)> offer) {
  if (!isDatagramBindHost(bindHost)) throw OrvelError::invalidAddress();
  Bytes key = PairingSecret::generate();
  TransportParameters parameters = SecureTransport::parameters(key, false, true);
  SSL_CTX_set_cookie_generate_cb(parameters.context.get(), Impl::generateCookie);
  SSL_CTX_set_cookie_verify_cb(parameters.context.get(), Impl::verifyCookie);
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post([target, host = std::string(bindHost), offer = std::move(offer),
                key = std::move(key), parameters = std::move(parameters)]() mutable {
    auto strong = target.lock();
    if (!strong) return;
    strong->impl_->parameters = std::move(parameters);
    strong->impl_->startListening(host, std::move(offer), std::move(key));
  });
}

void DatagramVideo::connect(std::string host, std::uint16_t port, ByteView key) {
  if (port == 0 || key.size() != keyLength) throw OrvelError::invalidMessage();
  TransportParameters parameters = SecureTransport::parameters(key, false, true);
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post(
      [target, host = std::move(host), port, parameters = std::move(parameters)]() mutable {
        auto strong = target.lock();
        if (!strong) return;
        strong->impl_->parameters = std::move(parameters);
        strong->impl_->startConnecting(host, port);
      });
}

void DatagramVideo::send(std::shared_ptr<const Bytes> frame, std::uint64_t sequence,
                         std::function<void(MediaSendResult)> completion) {
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post([target, frame = std::move(frame), sequence, completion = std::move(completion)] {
    if (auto strong = target.lock())
      strong->impl_->sendFrame(frame, sequence, completion);
    else
      Impl::complete(completion, MediaSendResult::unavailable);
  });
}

void DatagramVideo::makeFeedback(double decodeQueueMS,
                                 std::function<void(MediaFeedback)> callback) {
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post([target, decodeQueueMS, callback = std::move(callback)] {
    auto strong = target.lock();
    if (!strong) return;
    Impl& impl = *strong->impl_;
    if (impl.stopped) return;
    MediaFeedback feedback;
    if (!impl.rtts.empty()) {
      std::vector<double> sorted(impl.rtts.begin(), impl.rtts.end());
      std::sort(sorted.begin(), sorted.end());
      feedback.mediaRTTMS = sorted[sorted.size() / 2];
    }
    const double total =
        static_cast<double>(impl.receivedFrames) + static_cast<double>(impl.missingFrames);
    feedback.lossFraction = total > 0 ? static_cast<double>(impl.missingFrames) / total : 0;
    feedback.decodeQueueMS = decodeQueueMS;
    feedback.assemblyMS = impl.assembly.lastAssemblyMS();
    impl.receivedFrames = 0;
    impl.missingFrames = 0;
    if (callback) callback(feedback);
  });
}

void DatagramVideo::applyFeedback(MediaFeedback feedback, std::int64_t frameRate) {
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post([target, feedback, frameRate] {
    if (auto strong = target.lock()) strong->impl_->rate.update(feedback, frameRate);
  });
}

void DatagramVideo::close() {
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post([target] {
    auto strong = target.lock();
    if (!strong) return;
    strong->onFailure = nullptr;
    strong->impl_->shutdown();
  });
}

std::int64_t DatagramVideo::bitrate() const {
  return impl_->rate.bitrate();
}

}  // namespace orvel
