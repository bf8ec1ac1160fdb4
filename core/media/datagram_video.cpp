#include "core/media/datagram_video.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <cstring>
#include <optional>

#include "core/media/datagram_frame_sender.hpp"
#include "core/media/datagram_port.hpp"
#include "core/media/dtls_association.hpp"
#include "core/media/dtls_handshakes.hpp"
#include "core/media/media_rate_controller.hpp"
#include "core/protocol/bind_address.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_transport.hpp"

namespace orvel {

namespace {

using asio::ip::udp;
using Endpoint = DatagramPort::Endpoint;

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

// The state machine: listening or connecting, adopted, ready, stopped. It wires the port, the
// association, the keep-alive, the reception and the frame sender together on the queue.
struct DatagramVideo::Impl {
  Impl(DatagramVideo& owner, asio::io_context& io, Config config)
      : self(owner),
        context(io),
        clock(config.clock ? std::move(config.clock) : SystemClock::shared()),
        sender(config.paced) {}

  DatagramVideo& self;
  std::weak_ptr<DatagramVideo> weak;
  asio::io_context& context;
  std::shared_ptr<Clock> clock;

  std::shared_ptr<DatagramPort> port;
  std::shared_ptr<udp::resolver> resolver;
  std::unique_ptr<DtlsAssociation> association;
  std::unique_ptr<DtlsHandshakes> handshakes;  // host, until a peer is adopted
  std::optional<std::uint64_t> handshakeWake;  // when the handshakes' timer is armed for
  bool started = false;
  bool adopted = false;
  Endpoint peer;

  bool stopped = false;
  bool ready = false;
  std::optional<DatagramKeepAlive> keepAlive;
  DatagramReception reception;
  DatagramFrameSender sender;
  TimerHandle timeout;
  TimerHandle retransmitTimer;
  MediaRateController rate;
  static constexpr std::size_t burstLimit = 64;
  std::vector<Bytes> burst;  // sealed datagrams on their way to the socket

  std::atomic<std::uint64_t> droppedSends{0};
  std::atomic<std::uint64_t> receivedDatagrams{0};
  std::atomic<std::uint64_t> receivedMessages{0};
  std::atomic<std::size_t> handshakesInProgress{0};

  std::uint64_t now() const { return clock->monotonicNanos(); }

  // --- set-up ---

  bool openPort(const Endpoint& local) {
    port = DatagramPort::create(context);
    if (!port->open(local)) return false;
    std::weak_ptr<DatagramVideo> target = weak;
    port->startReceiving(
        self.queue_,
        [target](std::span<const DatagramPort::Received> batch) {
          auto strong = target.lock();
          if (!strong) return;
          for (const auto& item : batch) strong->impl_->received(item);
        },
        [target] {
          if (auto strong = target.lock()) strong->impl_->shutdown();
        });
    return true;
  }

  void startListening(const std::string& host, std::function<void(MediaOffer)> offer, Bytes key,
                      TransportParameters parameters, DtlsCookieSecret secret) {
    if (started || stopped) return;
    started = true;
    asio::error_code error;
    const auto address = asio::ip::make_address_v4(host, error);
    if (error || !openPort(udp::endpoint(address, 0))) {
      shutdown();
      return;
    }
    handshakes = std::make_unique<DtlsHandshakes>(
        std::move(parameters), std::move(secret), DtlsHandshakes::Limits{},
        [this](const Endpoint& to, ByteView datagram) {
          const auto outcome = port->sendTo(datagram, to);
          if (outcome == DatagramPort::SendOutcome::dropped) ++droppedSends;
          return outcome != DatagramPort::SendOutcome::failed;
        });
    const std::uint16_t bound = port->port();
    if (bound != 0 && offer) offer(MediaOffer{bound, std::move(key)});
  }

  // The name is resolved off the queue; the answer comes back onto it.
  void startConnecting(const std::string& host, std::uint16_t remotePort,
                       TransportParameters parameters) {
    if (started || stopped) return;
    started = true;
    association = DtlsAssociation::client(std::move(parameters));
    resolver = std::make_shared<udp::resolver>(context);
    std::weak_ptr<DatagramVideo> target = weak;
    auto queue = self.queue_;
    resolver->async_resolve(
        udp::v4(), host, std::to_string(remotePort), udp::resolver::numeric_service,
        [target, queue, keep = resolver](const std::error_code& error,
                                         const udp::resolver::results_type& results) {
          std::optional<udp::endpoint> remote;
          if (!error && !results.empty()) remote = *results.begin();
          queue->post([target, remote] {
            if (auto strong = target.lock()) strong->impl_->resolved(remote);
          });
        });
  }

  void resolved(const std::optional<udp::endpoint>& remote) {
    resolver.reset();
    if (stopped) return;
    if (!remote || !openPort(udp::endpoint(udp::v4(), 0))) {
      shutdown();
      return;
    }
    adopt(*remote);
    handshake();
  }

  void adopt(const Endpoint& remote) {
    peer = remote;
    adopted = true;
    keepAlive.emplace(now());
    std::weak_ptr<DatagramVideo> target = weak;
    timeout = self.queue_->repeatEvery(keepAliveInterval, [target] {
      if (auto strong = target.lock()) strong->impl_->tick();
    });
  }

  // --- the wire ---

  // Whatever the association wrote goes to `to` as one datagram. A full buffer drops it (DTLS
  // retransmits its handshake; video and pings are lossy anyway); false only on a socket fault.
  bool flush(const Endpoint& to) { return transmit(to) != DatagramPort::SendOutcome::failed; }

  DatagramPort::SendOutcome transmit(const Endpoint& to) {
    const Bytes wire = association->takeOutgoing();
    if (wire.empty()) return DatagramPort::SendOutcome::sent;
    if (!port) return DatagramPort::SendOutcome::failed;
    const auto outcome = port->sendTo(wire, to);
    if (outcome == DatagramPort::SendOutcome::dropped) ++droppedSends;
    return outcome;
  }

  DatagramPort::SendOutcome write(ByteView message) {
    if (!association || !association->write(message)) return DatagramPort::SendOutcome::failed;
    return transmit(peer);
  }

  void received(const DatagramPort::Received& item) {
    if (stopped) return;
    ++receivedDatagrams;
    if (handshakes) {
      const Endpoint source(item.source, item.sourceLength, IPPROTO_UDP);
      settleHandshakes(handshakes->receive(source, item.datagram, now()));
      return;
    }
    if (!association) return;
    // Only the adopted peer is heard; every later association is refused by silence.
    if (!adopted || !isPeer(item.source, item.sourceLength)) return;
    association->feed(item.datagram);
    if (!association->established()) {
      handshake();
      if (!association->established() || stopped) return;
    }
    readMessages();
  }

  bool isPeer(const sockaddr* source, socklen_t length) const {
    return length == peer.size() && std::memcmp(source, peer.data(), length) == 0;
  }

  // Host: the first source whose handshake completes with the session's key is adopted.
  void settleHandshakes(DtlsHandshakes::Step step) {
    if (step.fault) {
      shutdown();
      return;
    }
    if (step.established) {
      handshakes.reset();
      handshakesInProgress = 0;
      retransmitTimer.cancel();
      association = std::move(step.established->association);
      adopt(step.established->source);
      becomeReady();
      if (!stopped) readMessages();
      return;
    }
    handshakesInProgress = handshakes->inProgress();
    armHandshakes();
  }

  // One timer serves every handshake: it is moved only when the earliest work moves.
  void armHandshakes() {
    const std::uint64_t current = now();
    const auto wake = handshakes->nextWake(current);
    if (wake == handshakeWake) return;
    retransmitTimer.cancel();
    handshakeWake = wake;
    if (!wake) return;
    std::weak_ptr<DatagramVideo> target = weak;
    retransmitTimer =
        self.queue_->postAfter(Nanos(*wake > current ? *wake - current : 0), [target] {
          auto strong = target.lock();
          if (!strong) return;
          Impl& impl = *strong->impl_;
          if (impl.stopped || !impl.handshakes) return;
          impl.handshakeWake.reset();
          DtlsHandshakes::Step step;
          step.fault = !impl.handshakes->wake(impl.now());
          impl.settleHandshakes(std::move(step));
        });
  }

  void handshake() {
    const auto result = association->handshake();
    if (!flush(peer) || result == DtlsAssociation::Handshake::failed) {
      shutdown();
      return;
    }
    if (result == DtlsAssociation::Handshake::done) {
      retransmitTimer.cancel();
      becomeReady();
      return;
    }
    armRetransmit();
  }

  void armRetransmit() {
    retransmitTimer.cancel();
    const auto delay = association->retransmitDelay();
    if (!delay) return;
    std::weak_ptr<DatagramVideo> target = weak;
    retransmitTimer = self.queue_->postAfter(*delay, [target] {
      auto strong = target.lock();
      if (!strong) return;
      Impl& impl = *strong->impl_;
      if (impl.stopped || impl.association->established()) return;
      if (!impl.association->retransmit() || !impl.flush(impl.peer)) {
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
    if (write(DatagramKeepAlive::probe()) == DatagramPort::SendOutcome::failed) shutdown();
  }

  void readMessages() {
    while (!stopped) {
      ByteView message;
      switch (association->read(message)) {
        case DtlsAssociation::Read::message:
          handleMessage(message);
          break;
        case DtlsAssociation::Read::none:
          return;
        case DtlsAssociation::Read::closed:
          shutdown();  // close_notify, a fatal alert or a broken record layer
          return;
      }
    }
  }

  // --- the association's messages ---

  void handleMessage(ByteView message) {
    ++receivedMessages;
    const std::uint64_t arrived = now();
    keepAlive->heard(arrived);
    switch (DatagramKeepAlive::kindOf(message)) {
      case DatagramKeepAlive::Kind::ping:
        if (write(DatagramKeepAlive::pongFor(message)) == DatagramPort::SendOutcome::failed)
          shutdown();
        return;
      case DatagramKeepAlive::Kind::pong:
        keepAlive->pong(message, arrived);
        return;
      case DatagramKeepAlive::Kind::probe:
        return;
      case DatagramKeepAlive::Kind::other:
        break;
    }
    auto result = reception.add(message, arrived);
    if (result.fault) {
      shutdown();
      return;
    }
    if (!result.frame) return;
    if (auto callback = self.onVideo) callback(std::move(*result.frame));
  }

  void tick() {
    if (stopped || !keepAlive) return;
    const std::uint64_t current = now();
    if (!keepAlive->alive(current)) {
      shutdown();
      return;
    }
    if (!association->established()) return;  // nothing can be sent before the handshake
    if (write(DatagramKeepAlive::ping(current)) == DatagramPort::SendOutcome::failed) shutdown();
  }

  // --- sending frames ---

  void sendFrame(const std::shared_ptr<const Bytes>& frame, std::uint64_t sequence,
                 const std::function<void(MediaSendResult)>& completion) {
    if (stopped || !ready || !adopted || !association->established() || !frame) {
      complete(completion, MediaSendResult::unavailable);
      return;
    }
    if (sender.busy() || !sender.start(*frame, sequence, now())) {
      complete(completion, MediaSendResult::busy);
      return;
    }
    sendNext(completion);
  }

  void sendNext(const std::function<void(MediaSendResult)>& completion) {
    while (true) {
      if (stopped) {
        sender.finish();
        complete(completion, MediaSendResult::unavailable);
        return;
      }
      const std::uint64_t current = now();
      const auto next = sender.next(current, rate.bitrate());
      switch (next.kind) {
        case DatagramFrameSender::Next::Kind::done:
          sender.finish();
          if (auto callback = self.onSent) callback();
          complete(completion, MediaSendResult::sent);
          return;
        case DatagramFrameSender::Next::Kind::wait: {
          std::weak_ptr<DatagramVideo> target = weak;
          self.queue_->postAfter(Nanos(next.untilNanos - current), [target, completion] {
            if (auto strong = target.lock())
              strong->impl_->sendNext(completion);
            else
              complete(completion, MediaSendResult::unavailable);
          });
          return;
        }
        case DatagramFrameSender::Next::Kind::send:
          switch (sendBurst(current, next)) {
            case DatagramPort::SendOutcome::sent:
              break;
            case DatagramPort::SendOutcome::dropped:
              // The frame cannot be reassembled without this datagram; the rest would only
              // fill the buffer further.
              sender.finish();
              complete(completion, MediaSendResult::busy);
              return;
            case DatagramPort::SendOutcome::failed:
              sender.finish();
              shutdown();
              complete(completion, MediaSendResult::unavailable);
              return;
          }
          break;
      }
    }
  }

  // Seals every datagram the sender lets go at `current` (next is the first) and hands them to
  // the socket together: one system call for many.
  DatagramPort::SendOutcome sendBurst(std::uint64_t current, DatagramFrameSender::Next next) {
    // The burst's buffers are kept from frame to frame, so sealing allocates nothing.
    std::size_t count = 0;
    while (next.kind == DatagramFrameSender::Next::Kind::send && count < burstLimit) {
      if (!association->write(next.datagram)) return DatagramPort::SendOutcome::failed;
      if (burst.size() == count) burst.emplace_back();
      association->takeOutgoing(burst[count++]);
      sender.sent();
      next = sender.next(current, rate.bitrate());
    }
    burst.resize(count);
    if (!port) return DatagramPort::SendOutcome::failed;
    const auto outcome = port->sendAllTo(burst, peer);
    if (outcome == DatagramPort::SendOutcome::dropped) ++droppedSends;
    return outcome;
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
    retransmitTimer.cancel();
    handshakes.reset();
    handshakesInProgress = 0;
    if (resolver) resolver->cancel();
    if (association && association->established() && adopted) {
      association->close();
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
    : queue_(std::move(queue)), impl_(std::make_unique<Impl>(*this, context, std::move(config))) {}

DatagramVideo::~DatagramVideo() {
  impl_->timeout.cancel();
  impl_->retransmitTimer.cancel();
  if (impl_->resolver) impl_->resolver->cancel();
  if (impl_->port) impl_->port->close();
}

void DatagramVideo::listen(std::string_view bindHost, std::function<void(MediaOffer)> offer) {
  if (!isDatagramBindHost(bindHost)) throw OrvelError::invalidAddress();
  Bytes key = PairingSecret::generate();
  DtlsCookieSecret secret = DtlsCookieSecret::generate();
  TransportParameters parameters = SecureTransport::parameters(key, false, true);
  std::weak_ptr<DatagramVideo> target = weak_from_this();
  queue_->post([target, host = std::string(bindHost), offer = std::move(offer),
                key = std::move(key), parameters = std::move(parameters),
                secret = std::move(secret)]() mutable {
    auto strong = target.lock();
    if (!strong) return;
    strong->impl_->startListening(host, std::move(offer), std::move(key), std::move(parameters),
                                  std::move(secret));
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
        strong->impl_->startConnecting(host, port, std::move(parameters));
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
    const auto median = impl.keepAlive ? impl.keepAlive->medianRttMS() : std::nullopt;
    const MediaFeedback feedback = impl.reception.feedback(decodeQueueMS, median);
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

DatagramVideo::Statistics DatagramVideo::statistics() const {
  return {impl_->droppedSends.load(), impl_->receivedDatagrams.load(),
          impl_->receivedMessages.load(), impl_->handshakesInProgress.load()};
}

}  // namespace orvel
