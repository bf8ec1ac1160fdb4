// Arbitrary datagrams at a DatagramVideo host over real DTLS on 127.0.0.1: the input is split
// into chunks ([flag byte][length u16][bytes]...); an even flag sends the chunk as an
// application message of the association, an odd one as a bare UDP datagram around the
// DTLS layer. A ping closes each input so the host has taken every chunk before the next.
// A host that shut down (as it must for a malformed fragment) is replaced by a fresh one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/media/datagram_video.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/runtime/manual_executor.hpp"
#include "core/security/secure_transport.hpp"

namespace {

using namespace orvel;

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

struct Association {
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<DatagramVideo> host;
  bool failed = false;
  TransportParameters parameters;
  std::unique_ptr<SSL, SslFree> ssl;
  BIO* in = nullptr;
  BIO* out = nullptr;
  int fd = -1;

  ~Association() {
    if (fd >= 0) ::close(fd);
  }

  void flush() {
    const std::size_t pending = BIO_ctrl_pending(out);
    if (pending == 0) return;
    Bytes bytes(pending);
    BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    (void)::send(fd, bytes.data(), bytes.size(), 0);
  }

  // Runs the host and hands whatever came back to the client's SSL; false after the limit.
  bool exchange(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      executor->runUntilIdle();
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1) == 1) {
        Bytes datagram(4096);
        const auto n = ::recv(fd, datagram.data(), datagram.size(), 0);
        if (n > 0) {
          BIO_write(in, datagram.data(), static_cast<int>(n));
          return true;
        }
      }
      if (failed) return false;
    }
    return false;
  }

  bool open(asio::io_context& context) {
    host = DatagramVideo::create(context, executor, {true, executor->clock()});
    host->onFailure = [this] { failed = true; };
    std::optional<MediaOffer> offer;
    host->listen("127.0.0.1", [&](MediaOffer o) { offer = std::move(o); });
    executor->runUntilIdle();
    if (!offer) return false;
    parameters = SecureTransport::parameters(offer->key, false, true);
    ssl.reset(SSL_new(parameters.context.get()));
    in = BIO_new(BIO_s_mem());
    out = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_options(ssl.get(), SSL_OP_NO_QUERY_MTU);
    DTLS_set_link_mtu(ssl.get(), 1500);
    SSL_set_connect_state(ssl.get());
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(offer->port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    for (int round = 0; round < 20; ++round) {
      ERR_clear_error();
      const int done = SSL_do_handshake(ssl.get());
      ERR_clear_error();
      flush();
      if (done == 1) return true;
      if (!exchange(1000)) return false;
    }
    return false;
  }

  void write(ByteView message) {
    if (message.empty()) return;
    ERR_clear_error();
    SSL_write(ssl.get(), message.data(), static_cast<int>(message.size()));
    ERR_clear_error();
    flush();
  }

  // Pings and waits for the pong (or the host's end).
  void settle() {
    const Bytes ping = {0x01, 0, 0, 0, 0, 0, 0, 0, 42};
    write(ping);
    while (!failed && exchange(1000)) {
      Bytes plain(4096);
      while (true) {
        ERR_clear_error();
        const int n = SSL_read(ssl.get(), plain.data(), static_cast<int>(plain.size()));
        ERR_clear_error();
        if (n <= 0) break;
        if (n == 9 && plain[0] == 0x02 && plain[8] == 42) return;
      }
    }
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
  std::size_t at = 0;
  while (at + 3 <= size) {
    const bool bare = data[at] & 1;
    std::size_t length = (std::size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    length = std::min(length, size - at);
    const ByteView chunk(data + at, length);
    at += length;
    if (bare)
      (void)::send(association->fd, chunk.data(), chunk.size(), 0);
    else
      association->write(chunk);
  }
  association->settle();
  return 0;
}
