#include "core/media/datagram_video.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "core/media/dtls_handshakes.hpp"
#include "core/media/packet_pacing.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/runtime/manual_executor.hpp"
#include "core/security/secure_transport.hpp"
#include "tests/media/malformed_fragments.hpp"
#include "tests/support/expect_error.hpp"
#include "tests/support/loopback_socket.hpp"
#include "tests/support/memory_tls.hpp"
#include "tests/support/openssl_process.hpp"
#include "tests/support/virtual_datagram_pair.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::frameOf;

using testing::failureBound;
using Pair = testing::VirtualPair;
using testing::LoopbackSocket;

TEST(DatagramVideo, HostRefusesBindHostsOutsideTheThreeRangesAndClientRefusesBadOffers) {
  IoThreadPool pool(1);
  auto video = DatagramVideo::create(pool.context(), std::make_shared<ManualExecutor>());
  for (const char* host : {"0.0.0.0", "8.8.8.8", "100.128.0.1", "172.32.0.1", "localhost",
                           "127.0.0.2", "::1", "192.168.1"}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(testing::throwsOrvelError([&] { video->listen(host, nullptr); },
                                          OrvelError::Case::invalidAddress));
  }
  for (const char* host : {"127.0.0.1", "100.64.0.1", "100.127.255.254", "10.1.2.3", "172.16.0.1",
                           "172.31.255.255", "192.168.0.10"})
    EXPECT_TRUE(isDatagramBindHost(host)) << host;

  EXPECT_TRUE(testing::throwsOrvelError([&] { video->connect("127.0.0.1", 0, Bytes(32)); },
                                        OrvelError::Case::invalidMessage));
  for (std::size_t length : {0, 31, 33}) {
    EXPECT_TRUE(testing::throwsOrvelError([&] { video->connect("127.0.0.1", 5000, Bytes(length)); },
                                          OrvelError::Case::invalidMessage));
  }
}

TEST(DatagramVideo, EachListenOffersAFreshKeyAndABoundPort) {
  Pair first;
  Pair second;
  ASSERT_NO_FATAL_FAILURE(first.listen());
  ASSERT_NO_FATAL_FAILURE(second.listen());
  EXPECT_NE(first.hostHeard.offer->port, 0);
  EXPECT_EQ(first.hostHeard.offer->key.size(), 32u);
  EXPECT_NE(first.hostHeard.offer->key, second.hostHeard.offer->key);
}

TEST(DatagramVideo, TheClientResolvesAHostNameOffItsQueue) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.connect("localhost"));
  std::mt19937 random(11);
  const Bytes frame = frameOf(1, 4'000, random);
  ASSERT_EQ(pair.sendNow(frame, 1), MediaSendResult::sent);
  ASSERT_TRUE(pair.runUntil([&] { return !pair.clientHeard.frames.empty(); }));
  EXPECT_EQ(pair.clientHeard.frames.front(), frame);
}

TEST(DatagramVideo, FramesOfTwoKilobytesToHalfAMegabyteArriveByteForByte) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.connect());
  std::mt19937 random(7);
  // Log-uniform sizes, so that small and large frames both come often.
  std::uniform_real_distribution<double> logSize(std::log(2'000.0), std::log(500'000.0));
  constexpr int frames = 300;
  for (int i = 0; i < frames; ++i) {
    const auto size = static_cast<std::size_t>(std::exp(logSize(random)));
    const Bytes frame = frameOf(static_cast<std::uint64_t>(i + 1), size, random);
    ASSERT_EQ(pair.sendNow(frame, static_cast<std::uint64_t>(i + 1)), MediaSendResult::sent);
    ASSERT_TRUE(pair.runUntil([&] { return pair.clientHeard.frames.size() == std::size_t(i) + 1; }))
        << "frame " << i << " of " << size << " bytes never arrived";
    ASSERT_EQ(pair.clientHeard.frames.back(), frame) << "frame " << i;
  }
  EXPECT_EQ(pair.hostHeard.sent, frames);
  EXPECT_EQ(pair.hostHeard.failures + pair.clientHeard.failures, 0);
  EXPECT_EQ(pair.host->statistics().droppedSends, 0u);

  std::optional<MediaFeedback> feedback;
  pair.client->makeFeedback(3, [&](MediaFeedback f) { feedback = f; });
  pair.executor->runUntilIdle();
  ASSERT_TRUE(feedback);
  EXPECT_EQ(feedback->lossFraction, 0);
  EXPECT_EQ(feedback->decodeQueueMS, 3);
}

TEST(DatagramVideo, SequenceGapsCountAsLossUntilTheNextFeedback) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.connect());
  std::mt19937 random(1);
  for (std::uint64_t sequence : {5, 6, 9}) {
    ASSERT_EQ(pair.sendNow(frameOf(sequence, 3'000, random), sequence), MediaSendResult::sent);
    ASSERT_TRUE(pair.runUntil([&] {
      return !pair.clientHeard.frames.empty() &&
             readBigEndian<std::uint64_t>(pair.clientHeard.frames.back(), 0) == sequence;
    }));
  }
  std::vector<MediaFeedback> reports;
  pair.client->makeFeedback(0, [&](MediaFeedback f) { reports.push_back(f); });
  pair.client->makeFeedback(0, [&](MediaFeedback f) { reports.push_back(f); });
  pair.executor->runUntilIdle();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_DOUBLE_EQ(reports[0].lossFraction, 0.4);
  EXPECT_EQ(reports[1].lossFraction, 0);
}

TEST(DatagramVideo, PacedFramesSpreadOverTheFrameTimeAndUnpacedOnesGoBackToBack) {
  const struct {
    bool paced;
    std::uint64_t expectedElapsed;  // virtual time from send to completion
  } cases[] = {
      // 50,000 bytes at 12 Mbit/s would take 33 ms; pacing caps it at 16 ms, so the last of
      // 13 bursts leaves 12/13 of 16 ms after the first.
      {true, PacketPacing::offset(48, 50, 50'000, 12'000'000)},
      {false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paced ? "paced" : "unpaced");
    Pair pair(c.paced);
    ASSERT_NO_FATAL_FAILURE(pair.connect());
    std::mt19937 random(3);
    const Bytes frame = frameOf(1, 50'000, random);
    std::optional<MediaSendResult> first;
    std::optional<MediaSendResult> second;
    std::uint64_t completedAt = 0;
    const std::uint64_t start = pair.executor->clock()->monotonicNanos();
    pair.host->send(std::make_shared<const Bytes>(frame), 1, [&](MediaSendResult r) {
      first = r;
      completedAt = pair.executor->clock()->monotonicNanos();
    });
    pair.host->send(std::make_shared<const Bytes>(frame), 2,
                    [&](MediaSendResult r) { second = r; });
    pair.executor->runUntilIdle();
    EXPECT_EQ(first.has_value(), !c.paced);
    // Only one frame is ever in flight; an unpaced one is already done.
    EXPECT_EQ(second, c.paced ? MediaSendResult::busy : MediaSendResult::sent);
    pair.executor->advance(20ms);
    EXPECT_EQ(first, MediaSendResult::sent);
    EXPECT_EQ(completedAt - start, c.expectedElapsed);
    ASSERT_TRUE(pair.runUntil([&] { return !pair.clientHeard.frames.empty(); }));
    EXPECT_EQ(pair.clientHeard.frames.front(), frame);
  }
}

TEST(DatagramVideo, SilenceOverThreeSecondsShutsThePathDownOnce) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.connect());
  pair.client.reset();  // gone without a word, as a peer that lost its network
  pair.executor->advance(3s);
  EXPECT_EQ(pair.hostHeard.failures, 0) << "three seconds of silence are still allowed";
  pair.executor->advance(1s);
  EXPECT_EQ(pair.hostHeard.failures, 1);
  std::optional<MediaSendResult> result;
  pair.host->send(std::make_shared<const Bytes>(Bytes(100, 1)), 1,
                  [&](MediaSendResult r) { result = r; });
  pair.executor->advance(10s);
  EXPECT_EQ(result, MediaSendResult::unavailable);
  EXPECT_EQ(pair.hostHeard.failures, 1);
}

TEST(DatagramVideo, PingsKeepAQuietPathAliveOnVirtualTime) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.connect());
  for (int second = 0; second < 10; ++second) {
    SCOPED_TRACE(second);
    const auto hostBefore = pair.host->statistics().receivedMessages;
    const auto clientBefore = pair.client->statistics().receivedMessages;
    pair.executor->advance(1s);
    // Each side hears the other's ping and the pong to its own before the next tick.
    ASSERT_TRUE(pair.runUntil([&] {
      return pair.host->statistics().receivedMessages >= hostBefore + 2 &&
             pair.client->statistics().receivedMessages >= clientBefore + 2;
    }));
  }
  EXPECT_EQ(pair.hostHeard.failures + pair.clientHeard.failures, 0);
  std::optional<MediaFeedback> feedback;
  pair.client->makeFeedback(0, [&](MediaFeedback f) { feedback = f; });
  pair.executor->runUntilIdle();
  ASSERT_TRUE(feedback);
  EXPECT_EQ(feedback->mediaRTTMS, 0.0) << "pongs came back, with no virtual time passing";
}

TEST(DatagramVideo, AClientWithAnotherKeyGivesUpWhileTheHostWaitsOnForTheRightOne) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.listen());
  // The right port with another key: the cookie exchange and the first flights cross, then
  // the handshake stalls, as a peer with the wrong key gets no alert.
  pair.client->connect("127.0.0.1", pair.hostHeard.offer->port, Bytes(32, 9));
  ASSERT_TRUE(pair.runUntil([&] {
    return pair.host->statistics().receivedDatagrams >= 3 &&
           pair.client->statistics().receivedDatagrams >= 2;
  }));
  pair.executor->advance(4s);
  EXPECT_EQ(pair.clientHeard.ready + pair.hostHeard.ready, 0);
  EXPECT_EQ(pair.clientHeard.failures, 1);
  EXPECT_EQ(pair.hostHeard.failures, 0) << "a stranger cannot end the host's path";
  EXPECT_EQ(pair.host->statistics().handshakes, 0u) << "its handshake timed out";
}

// A source that returned its cookie and then says nothing more, as anyone on the network can.
struct CookieOnlyPeer {
  CookieOnlyPeer(Pair& pair, const char* sourceAddress = "127.0.0.1")
      : parameters(SecureTransport::parameters(Bytes(32, 5), false, true)),
        tls(parameters, false),
        socket(LoopbackSocket::Type::datagram, pair.hostHeard.offer->port, sourceAddress) {
    SSL_set_options(tls.ssl(), SSL_OP_NO_QUERY_MTU);
    DTLS_set_link_mtu(tls.ssl(), 1500);
  }
  // The ClientHello; true when the host answered it with a cookie request.
  bool hello(Pair& pair) {
    step();
    return pair.runUntil([&] { return socket.readable(0ms); });
  }
  // The ClientHello again, with the cookie.
  void returnCookie() {
    Bytes datagram(4096);
    const auto n = ::recv(socket.fd(), datagram.data(), datagram.size(), 0);
    ASSERT_GT(n, 0);
    tls.feed(ByteView(datagram.data(), static_cast<std::size_t>(n)));
    step();
  }
  void step() {
    ERR_clear_error();
    SSL_do_handshake(tls.ssl());
    ERR_clear_error();
    socket.send(tls.drain());
  }

  TransportParameters parameters;
  testing::MemoryTls tls;
  LoopbackSocket socket;
};

TEST(DatagramVideo, StrangersAheadOfTheClientNeitherTakeThePathNorHoldItUp) {
  for (const bool wrongKey : {true, false}) {
    SCOPED_TRACE(wrongKey ? "a whole handshake with another key" : "a returned cookie only");
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.listen());
    auto stranger =
        DatagramVideo::create(pair.pool.context(), pair.executor, {true, pair.executor->clock()});
    std::optional<CookieOnlyPeer> silent;
    if (wrongKey) {
      stranger->connect("127.0.0.1", pair.hostHeard.offer->port, Bytes(32, 9));
      // Its last flight reached the host, which dropped it without a word.
      ASSERT_TRUE(pair.runUntil([&] {
        return pair.host->statistics().handshakes == 1 &&
               pair.host->statistics().receivedDatagrams >= 3 &&
               stranger->statistics().receivedDatagrams >= 2;
      }));
    } else {
      silent.emplace(pair);
      ASSERT_TRUE(silent->hello(pair));
      ASSERT_NO_FATAL_FAILURE(silent->returnCookie());
      ASSERT_TRUE(pair.runUntil([&] { return pair.host->statistics().handshakes == 1; }));
    }
    // The right client gets in at once: no virtual time passes, so nobody's time-out ran out.
    pair.client->connect("127.0.0.1", pair.hostHeard.offer->port, pair.hostHeard.offer->key);
    ASSERT_TRUE(
        pair.runUntil([&] { return pair.hostHeard.ready == 1 && pair.clientHeard.ready == 1; }));
    EXPECT_EQ(pair.host->statistics().handshakes, 0u) << "the stranger's handshake is dropped";
    std::mt19937 random(5);
    const Bytes frame = frameOf(1, 3'000, random);
    ASSERT_EQ(pair.sendNow(frame, 1), MediaSendResult::sent);
    ASSERT_TRUE(pair.runUntil([&] { return !pair.clientHeard.frames.empty(); }));
    EXPECT_EQ(pair.clientHeard.frames.front(), frame);
    EXPECT_EQ(pair.hostHeard.failures, 0);
  }
}

TEST(DatagramVideo, AFewHandshakesRunAtOnceEachWithinItsOwnTimeOut) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.listen());
  const auto limits = DtlsHandshakes::Limits{};
  std::vector<std::unique_ptr<CookieOnlyPeer>> strangers;
  const auto addStranger = [&](const char* address) {
    strangers.push_back(std::make_unique<CookieOnlyPeer>(pair, address));
    ASSERT_TRUE(strangers.back()->hello(pair));
    ASSERT_NO_FATAL_FAILURE(strangers.back()->returnCookie());
    ASSERT_TRUE(
        pair.runUntil([&] { return pair.host->statistics().handshakes == strangers.size(); }));
  };
  ASSERT_NO_FATAL_FAILURE(addStranger("127.0.0.2"));
  pair.executor->advance(1s);
  while (strangers.size() < limits.inProgress) ASSERT_NO_FATAL_FAILURE(addStranger("127.0.0.3"));

  // Past the cap, many more sources are not even answered, and hold nothing.
  const Bytes hello =
      testing::clientHello(SecureTransport::parameters(pair.hostHeard.offer->key, false, true));
  std::vector<LoopbackSocket> more;
  for (int i = 0; i < 50; ++i) {
    more.emplace_back(LoopbackSocket::Type::datagram, pair.hostHeard.offer->port, "127.0.0.4");
    more.back().send(hello);
  }
  const auto before = pair.host->statistics().receivedDatagrams;
  ASSERT_TRUE(
      pair.runUntil([&] { return pair.host->statistics().receivedDatagrams >= before + 50; }));
  EXPECT_EQ(pair.host->statistics().handshakes, limits.inProgress);
  for (const auto& source : more) EXPECT_FALSE(source.readable(0ms));

  // The first stranger's time-out ends only its own handshake, and its slot lets a client in.
  pair.executor->advance(limits.timeout - 1s - 1ns);
  EXPECT_EQ(pair.host->statistics().handshakes, limits.inProgress);
  pair.executor->advance(1ns);
  EXPECT_EQ(pair.host->statistics().handshakes, limits.inProgress - 1);
  pair.client->connect("127.0.0.1", pair.hostHeard.offer->port, pair.hostHeard.offer->key);
  ASSERT_TRUE(
      pair.runUntil([&] { return pair.hostHeard.ready == 1 && pair.clientHeard.ready == 1; }));
  EXPECT_EQ(pair.host->statistics().handshakes, 0u);
  EXPECT_EQ(pair.hostHeard.failures, 0);
}

TEST(DatagramVideo, CloseReportsNothingWhileTheOtherEndHearsTheEnd) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.connect());
  pair.host->close();
  pair.host->close();
  ASSERT_TRUE(pair.runUntil([&] { return pair.clientHeard.failures == 1; }));
  pair.executor->advance(5s);
  EXPECT_EQ(pair.hostHeard.failures, 0);
  EXPECT_EQ(pair.clientHeard.failures, 1);
  std::optional<MediaSendResult> result;
  pair.host->send(std::make_shared<const Bytes>(Bytes(100, 1)), 1,
                  [&](MediaSendResult r) { result = r; });
  pair.executor->runUntilIdle();
  EXPECT_EQ(result, MediaSendResult::unavailable);
}

TEST(DatagramVideo, AListenerThatCannotBindReportsFailureAndOffersNothing) {
  Pair pair;
  // A private address this machine does not have.
  pair.host->listen("10.255.255.254", [&](MediaOffer offer) { pair.hostHeard.offer = offer; });
  pair.executor->runUntilIdle();
  EXPECT_EQ(pair.hostHeard.failures, 1);
  EXPECT_FALSE(pair.hostHeard.offer);
}

// ---------------------------------------------------------------------------------------------
// A peer driven by OpenSSL directly, to see the exact datagrams the host answers with.

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

struct RawPeer {
  RawPeer(std::uint16_t port, ByteView key)
      : parameters(SecureTransport::parameters(key, false, true)),
        socket(LoopbackSocket::Type::datagram, port),
        ssl(SSL_new(parameters.context.get())) {
    sockaddr_storage to{};
    socklen_t length = sizeof to;
    ::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&to), &length);
    BIO* bio = BIO_new_dgram(socket.fd(), BIO_NOCLOSE);
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &to);
    timeval wait{10, 0};  // a failure bound only: reads return on arrival
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &wait);
    SSL_set_bio(ssl.get(), bio, bio);
    SSL_set_connect_state(ssl.get());
  }

  bool handshake() {
    ERR_clear_error();
    const bool done = SSL_connect(ssl.get()) == 1;
    ERR_clear_error();
    return done;
  }
  bool write(ByteView message) {
    return SSL_write(ssl.get(), message.data(), static_cast<int>(message.size())) ==
           static_cast<int>(message.size());
  }
  std::optional<Bytes> read() {
    Bytes buffer(4096);
    ERR_clear_error();
    const int n = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
    ERR_clear_error();
    if (n <= 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  // Bytes straight onto the socket, around the DTLS layer.
  void writeRaw(ByteView bytes) { socket.send(bytes); }

  TransportParameters parameters;
  LoopbackSocket socket;
  std::unique_ptr<SSL, SslFree> ssl;  // after socket: freed while its descriptor is open
};

// The first flight of a client with this key, as bytes.
Bytes clientHello(ByteView key) {
  return testing::clientHello(SecureTransport::parameters(key, false, true));
}

// A count another thread raises, for the test thread to wait on.
class Count {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++value_;
    }
    changed_.notify_all();
  }
  int value() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool waitFor(int atLeast) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, failureBound, [&] { return value_ >= atLeast; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

// A host on a real-time queue, so that a blocking OpenSSL peer can talk to it.
struct RealHost {
  RealHost() {
    host = DatagramVideo::create(pool.context(), pool.makeQueue(DatagramVideo::queueLabel));
    host->onFailure = [this] { failures.add(); };
    std::promise<MediaOffer> offered;
    auto future = offered.get_future();
    host->listen("127.0.0.1", [&offered](MediaOffer o) { offered.set_value(std::move(o)); });
    offer = future.get();
  }
  IoThreadPool pool{2};
  std::shared_ptr<DatagramVideo> host;
  MediaOffer offer;
  Count failures;
};

// The next message that is not one of the host's own pings.
std::optional<Bytes> readSkippingPings(RawPeer& peer) {
  for (int i = 0; i < 10; ++i) {
    auto message = peer.read();
    if (!message || !(message->size() == 9 && (*message)[0] == 0x01)) return message;
  }
  return std::nullopt;
}

TEST(DatagramVideo, APingComesBackAsAPongWithOnlyItsFirstByteChanged) {
  RealHost real;
  RawPeer peer(real.offer.port, real.offer.key);
  ASSERT_TRUE(peer.handshake());
  EXPECT_EQ(readSkippingPings(peer), Bytes{0x00}) << "the probe comes first";
  const Bytes ping = {0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(peer.write(ping));
  Bytes expected = ping;
  expected[0] = 0x02;
  EXPECT_EQ(readSkippingPings(peer), expected);
  EXPECT_EQ(real.failures.value(), 0);
}

TEST(DatagramVideo, ForgedAndTruncatedRecordsAndStrangersAreIgnored) {
  RealHost real;
  RawPeer peer(real.offer.port, real.offer.key);
  ASSERT_TRUE(peer.handshake());
  ASSERT_EQ(readSkippingPings(peer), Bytes{0x00});

  // Application-data records of epoch 1 that do not authenticate, a truncated header,
  // a length that runs past the datagram, and plain noise.
  const Bytes forged = {23, 0xFE, 0xFD, 0,  1,  0,  0,  0,  0,  0,  9,  0,  24,
                        1,  2,    3,    4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                        14, 15,   16,   17, 18, 19, 20, 21, 22, 23, 24};
  const Bytes truncated = {23, 0xFE, 0xFD, 0, 1};
  const Bytes overlong = {23, 0xFE, 0xFD, 0, 1, 0, 0, 0, 0, 0, 10, 0x40, 0x00, 1, 2, 3};
  for (const Bytes& bad : {forged, truncated, overlong, Bytes(1200, 0xAB)}) peer.writeRaw(bad);
  // A stranger on another port: noise, then a whole ClientHello.
  const LoopbackSocket stranger(LoopbackSocket::Type::datagram, real.offer.port);
  stranger.send(Bytes(500, 0x16));
  stranger.send(clientHello(real.offer.key));

  // The host takes datagrams in arrival order, so once the ping sent after them is answered,
  // any reply to the stranger would already be waiting at its socket.
  const Bytes ping = {0x01, 9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(peer.write(ping));
  auto pong = readSkippingPings(peer);
  ASSERT_TRUE(pong) << "the first association keeps working";
  EXPECT_EQ((*pong)[0], 0x02);
  EXPECT_FALSE(stranger.readable(0ms)) << "a second association is refused";
  EXPECT_EQ(real.failures.value(), 0);
}

TEST(DatagramVideo, AMalformedFragmentOrAShortFrameShutsThePathDown) {
  for (const auto& c : malformedFragments()) {
    SCOPED_TRACE(c.name);
    RealHost real;
    RawPeer peer(real.offer.port, real.offer.key);
    ASSERT_TRUE(peer.handshake());
    ASSERT_TRUE(peer.write(c.fragment));
    EXPECT_TRUE(real.failures.waitFor(1));
  }
}

TEST(DatagramVideo, AFloodOfClientHellosLeavesNoStateAndTheRealClientGetsIn) {
  RealHost real;
  // Two hundred sources each send a ClientHello and never answer the cookie request.
  const Bytes hello = clientHello(real.offer.key);
  int cookieRequests = 0;
  for (int i = 0; i < 200; ++i) {
    const LoopbackSocket flooder(LoopbackSocket::Type::datagram, real.offer.port);
    flooder.send(hello);
    if (flooder.readable(failureBound)) ++cookieRequests;
  }
  EXPECT_EQ(cookieRequests, 200) << "every ClientHello is answered with a cookie request";
  RawPeer peer(real.offer.port, real.offer.key);
  ASSERT_TRUE(peer.handshake());
  EXPECT_EQ(readSkippingPings(peer), Bytes{0x00});
  EXPECT_EQ(real.failures.value(), 0);
}

// The sample arithmetic is DatagramKeepAlive's; this checks that pongs over a real
// association reach it.
TEST(DatagramVideo, PongsFromThePeerGiveTheMedianRoundTrip) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.listen());
  RawPeer peer(pair.hostHeard.offer->port, pair.hostHeard.offer->key);
  std::promise<bool> shaken;
  auto shakenFuture = shaken.get_future();
  std::thread handshake([&] {
    shaken.set_value(peer.handshake());
    pair.executor->wake();
  });
  const bool ready = pair.runUntil([&] {
    return pair.hostHeard.ready == 1 && shakenFuture.wait_for(0s) == std::future_status::ready;
  });
  handshake.join();
  ASSERT_TRUE(ready);
  ASSERT_TRUE(shakenFuture.get());
  const std::uint64_t now = pair.executor->clock()->monotonicNanos();
  for (double ms : {20, 10, 40, 30}) {
    Bytes pong = {0x02};
    appendBigEndian(pong, now - static_cast<std::uint64_t>(ms * 1e6));
    ASSERT_TRUE(peer.write(pong));
  }
  ASSERT_TRUE(pair.runUntil([&] { return pair.host->statistics().receivedMessages >= 4; }));
  std::optional<double> median;
  pair.host->makeFeedback(0, [&](MediaFeedback f) { median = f.mediaRTTMS; });
  pair.executor->runUntilIdle();
  EXPECT_EQ(median, 30);
}

TEST(DatagramVideo, TheOpensslCommandLineClientGetsInAndItsPingIsAnswered) {
  RealHost real;
  Count ready;
  real.host->onReady = [&] { ready.add(); };
  testing::OpensslProcess client(
      testing::pskClientArguments(real.offer.port, real.offer.key, true));
  ASSERT_TRUE(client.started());

  EXPECT_TRUE(ready.waitFor(1)) << "the handshake completes";
  const Bytes ping = {0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  ASSERT_TRUE(client.write(ping));
  Bytes seen;
  const Bytes pong = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  bool answered = false;
  // Byte by byte: the host's own pings may come before the pong.
  while (!answered) {
    const Bytes more = client.read(1, failureBound);
    if (more.empty()) break;
    seen.insert(seen.end(), more.begin(), more.end());
    answered = std::search(seen.begin(), seen.end(), pong.begin(), pong.end()) != seen.end();
  }
  EXPECT_TRUE(answered);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0x00) << "the probe comes first";
  EXPECT_EQ(real.failures.value(), 0);
}

}  // namespace
}  // namespace orvel
