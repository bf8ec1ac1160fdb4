// Arbitrary datagrams at DatagramVideo hosts over real DTLS on 127.0.0.1: the input is split
// into chunks ([flag byte][length u16][bytes]...). Flag bit 1 clear: to a host with its client
// adopted, as an application message of the association (bit 0 clear) or as a bare UDP
// datagram around the DTLS layer (bit 0 set). Bit 1 set: a bare datagram to a host that is
// still waiting for its client, from one of three strangers (the flag's higher bits pick
// which) whose handshakes are in progress there, since each returned its cookie. A ping
// closes each input so the adopted host has taken every chunk before the next. A host that
// shut down (as it must for a malformed fragment) is replaced by a fresh one.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "core/media/datagram_video.hpp"
#include "core/media/dtls_handshakes.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/security/secure_transport.hpp"
#include "tests/support/loopback_socket.hpp"
#include "tests/support/memory_tls.hpp"
#include "tests/support/waking_executor.hpp"

namespace {

using namespace orvel;
using namespace std::chrono_literals;
using testing::LoopbackSocket;

void prepare(testing::MemoryTls& client) {
  // A memory BIO has no path MTU to ask, and large messages must still go out whole.
  SSL_set_options(client.ssl(), SSL_OP_NO_QUERY_MTU);
  DTLS_set_link_mtu(client.ssl(), 1500);
}

struct Association {
  std::shared_ptr<testing::WakingExecutor> executor = std::make_shared<testing::WakingExecutor>();
  std::shared_ptr<DatagramVideo> host;
  bool failed = false;
  std::optional<TransportParameters> parameters;
  std::optional<testing::MemoryTls> client;
  std::optional<LoopbackSocket> socket;

  void flush() {
    const Bytes bytes = client->drain();
    if (!bytes.empty()) socket->send(bytes);
  }

  // Runs the host until a datagram comes back and hands it to the client's SSL; false when the
  // host failed or nothing came within the limit. The host sends while its work runs, so a
  // reply is already waiting once that work is done.
  bool exchange(std::chrono::milliseconds limit) {
    if (!executor->runUntil([&] { return failed || socket->readable(0ms); }, limit) || failed)
      return false;
    Bytes datagram(4096);
    const auto n = ::recv(socket->fd(), datagram.data(), datagram.size(), 0);
    if (n <= 0) return false;
    client->feed(ByteView(datagram.data(), static_cast<std::size_t>(n)));
    return true;
  }

  bool open(asio::io_context& context) {
    host = DatagramVideo::create(context, executor, {true, executor->clock()});
    host->onFailure = [this] { failed = true; };
    std::optional<MediaOffer> offer;
    host->listen("127.0.0.1", [&](MediaOffer o) { offer = std::move(o); });
    executor->runUntilIdle();
    if (!offer) return false;
    parameters.emplace(SecureTransport::parameters(offer->key, false, true));
    client.emplace(*parameters, false);
    prepare(*client);
    socket.emplace(LoopbackSocket::Type::datagram, offer->port);
    if (!socket->connected()) return false;
    for (int round = 0; round < 20; ++round) {
      ERR_clear_error();
      const int done = SSL_do_handshake(client->ssl());
      ERR_clear_error();
      flush();
      if (done == 1) return true;
      if (!exchange(1s)) return false;
    }
    return false;
  }

  void write(ByteView message) {
    if (message.empty()) return;
    ERR_clear_error();
    SSL_write(client->ssl(), message.data(), static_cast<int>(message.size()));
    ERR_clear_error();
    flush();
  }

  // Pings and waits for the pong (or the host's end).
  void settle() {
    const Bytes ping = {0x01, 0, 0, 0, 0, 0, 0, 0, 42};
    write(ping);
    while (!failed && exchange(1s)) {
      Bytes plain(4096);
      while (true) {
        ERR_clear_error();
        const int n = SSL_read(client->ssl(), plain.data(), static_cast<int>(plain.size()));
        ERR_clear_error();
        if (n <= 0) break;
        if (n == 9 && plain[0] == 0x02 && plain[8] == 42) return;
      }
    }
  }
};

// A host that adopted nobody, and strangers with another key that returned their cookie.
struct Waiting {
  static constexpr std::size_t strangers = 3;
  struct Stranger {
    Stranger(const TransportParameters& parameters, std::uint16_t port)
        : client(parameters, false), socket(LoopbackSocket::Type::datagram, port) {
      prepare(client);
    }
    void step() {
      ERR_clear_error();
      SSL_do_handshake(client.ssl());
      ERR_clear_error();
      const Bytes bytes = client.drain();
      if (!bytes.empty()) socket.send(bytes);
    }
    testing::MemoryTls client;
    LoopbackSocket socket;
  };

  std::shared_ptr<testing::WakingExecutor> executor = std::make_shared<testing::WakingExecutor>();
  std::shared_ptr<DatagramVideo> host;
  bool failed = false;
  std::uint16_t port = 0;
  TransportParameters parameters = SecureTransport::parameters(Bytes(32, 7), false, true);
  std::vector<std::unique_ptr<Stranger>> peers;
  std::uint64_t sent = 0;

  bool open(asio::io_context& context) {
    host = DatagramVideo::create(context, executor, {true, executor->clock()});
    host->onFailure = [this] { failed = true; };
    host->listen("127.0.0.1", [&](MediaOffer offer) { port = offer.port; });
    executor->runUntilIdle();
    return port != 0;
  }

  // Every stranger holds a handshake in progress again; the ones a chunk ended, and those
  // left, make way by their time-out.
  bool refill() {
    if (peers.size() == strangers && host->statistics().handshakes == strangers) return true;
    executor->advance(DtlsHandshakes::Limits{}.timeout);
    peers.clear();
    while (peers.size() < strangers) {
      auto& peer = *peers.emplace_back(std::make_unique<Stranger>(parameters, port));
      peer.step();
      ++sent;
      if (!executor->runUntil([&] { return failed || peer.socket.readable(0ms); }, 1s) || failed)
        return false;
      Bytes datagram(4096);
      const auto n = ::recv(peer.socket.fd(), datagram.data(), datagram.size(), 0);
      if (n <= 0) return false;
      peer.client.feed(ByteView(datagram.data(), static_cast<std::size_t>(n)));
      peer.step();
      ++sent;
      if (!executor->runUntil([&] { return host->statistics().handshakes == peers.size(); }, 1s))
        return false;
    }
    return true;
  }

  void send(std::size_t which, ByteView chunk) {
    if (chunk.empty()) return;
    peers[which % peers.size()]->socket.send(chunk);
    ++sent;
  }

  // Runs the host until it has taken every datagram sent to it.
  void settle() {
    executor->runUntil([&] { return failed || host->statistics().receivedDatagrams >= sent; }, 1s);
  }
};

// Neither is destroyed at exit: OpenSSL and the io_context may be gone by then.
IoThreadPool& pool() {
  static auto* instance = new IoThreadPool(1);
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Association* association = nullptr;
  if (!association || association->failed) {
    delete association;
    association = new Association();
    if (!association->open(pool().context())) std::abort();  // loopback must work
  }
  static Waiting* waiting = nullptr;
  if (!waiting || waiting->failed) {
    delete waiting;
    waiting = new Waiting();
    if (!waiting->open(pool().context())) std::abort();
  }
  if (!waiting->refill()) std::abort();
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t flag = data[at];
    const bool bare = flag & 1;
    std::size_t length = (std::size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    length = std::min(length, size - at);
    const ByteView chunk(data + at, length);
    at += length;
    if (flag & 2)
      waiting->send(flag >> 2, chunk);
    else if (bare)
      association->socket->send(chunk);
    else
      association->write(chunk);
  }
  association->settle();
  waiting->settle();
  return 0;
}
