#include "bench/soak/hostile_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include "core/protocol/remote_input.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/protocol/wire_message.hpp"
#include "core/runtime/file_descriptor.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_transport.hpp"
#include "tests/support/memory_tls.hpp"

namespace orvel::soak {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr auto giveUp = 16s;  // longer than any host time-out before a session

Bytes randomBytes(std::size_t size) {
  thread_local std::mt19937 random(std::random_device{}());
  Bytes out(size);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
  return out;
}

sockaddr_in address(const std::string& host, std::uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &out.sin_addr);
  return out;
}

FileDescriptor socketFrom(const std::string& source, int type) {
  FileDescriptor fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  const auto local = address(source, 0);
  ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
  return fd;
}

std::optional<FileDescriptor> connectFrom(const Target& target) {
  auto fd = socketFrom(target.source, SOCK_STREAM);
  const auto to = address("127.0.0.1", target.port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    return std::nullopt;
  const timeval patience{static_cast<time_t>(giveUp.count()), 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  return fd;
}

bool sendAll(int fd, ByteView bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// How long the host took to close the stream, reading and dropping what it says meanwhile.
std::string awaitClose(int fd, Clock::time_point since) {
  char buffer[4096];
  while (Clock::now() - since < giveUp) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) != 1) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) continue;
    const auto seconds = std::chrono::duration<double>(Clock::now() - since).count();
    if (seconds < 1) return "closed at once";
    if (seconds >= 11 && seconds < 13.5) return "closed at the 12 s time-out";
    return "closed after " + std::to_string(static_cast<int>(seconds)) + " s";
  }
  return "unexpected: still open after 16 s";
}

unsigned int otherIdentity(SSL*, const char*, char* identity, unsigned int, unsigned char* psk,
                           unsigned int) {
  std::strcpy(identity, "orvel-pairing-v2");
  std::memset(psk, 0, 32);
  return 32;
}

std::shared_ptr<SSL_CTX> clientContext(Hostile kind, const Bytes& secret) {
  const bool stranger = kind == Hostile::wrongSecret;
  auto parameters =
      SecureTransport::parameters(stranger ? PairingSecret::generate() : secret, false, false);
  SSL_CTX* context = parameters.context.get();
  static const unsigned char otherAlpn[] = {7, 'o', 'r', 'v', 'e', 'l', '/', '2'};
  switch (kind) {
    case Hostile::tls13Only:
      SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
      SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
      SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256");
      break;
    case Hostile::otherCipher:
      SSL_CTX_set_cipher_list(context, "PSK-AES256-GCM-SHA384");
      break;
    case Hostile::otherIdentity:
      SSL_CTX_set_psk_client_callback(context, otherIdentity);
      break;
    case Hostile::noAlpn:
      SSL_CTX_set_alpn_protos(context, nullptr, 0);
      break;
    case Hostile::otherAlpn:
      SSL_CTX_set_alpn_protos(context, otherAlpn, sizeof otherAlpn);
      break;
    default:
      break;
  }
  return parameters.context;
}

struct Tls {
  FileDescriptor fd;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, SSL_free};
  bool heardHost = false;  // the host said anything at all
  bool connected = false;

  bool write(ByteView bytes) {
    return SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  // Reads what is there, without waiting; false at the end of the stream.
  bool drain() {
    char buffer[16384];
    for (;;) {
      pollfd ready{fd.get(), POLLIN, 0};
      if (SSL_pending(ssl.get()) == 0 && ::poll(&ready, 1, 0) != 1) return true;
      if (SSL_read(ssl.get(), buffer, sizeof buffer) <= 0) return false;
    }
  }
};

std::optional<Tls> handshake(Hostile kind, const Target& target) {
  auto fd = connectFrom(target);
  if (!fd) return std::nullopt;
  Tls tls;
  tls.fd = std::move(*fd);
  auto context = clientContext(kind, target.secret);
  tls.ssl.reset(SSL_new(context.get()));
  SSL_set_fd(tls.ssl.get(), tls.fd.get());
  tls.connected = SSL_connect(tls.ssl.get()) == 1;
  tls.heardHost = BIO_number_read(SSL_get_rbio(tls.ssl.get())) > 0;
  return tls;
}

std::string stranger(Hostile kind, const Target& target) {
  const auto opened = Clock::now();
  if (kind == Hostile::garbage || kind == Hostile::silent || kind == Hostile::halfHello) {
    auto fd = connectFrom(target);
    if (!fd) return "connect failed";
    if (kind == Hostile::garbage) sendAll(fd->get(), randomBytes(2048));
    if (kind == Hostile::halfHello) {
      const auto hello = testing::clientHello(SecureTransport::parameters(target.secret, 0, 0));
      sendAll(fd->get(), ByteView(hello.data(), hello.size() / 2));
    }
    return awaitClose(fd->get(), opened);
  }
  auto tls = handshake(kind, target);
  if (!tls) return "connect failed";
  if (tls->connected) return "unexpected: handshake completed";
  return tls->heardHost ? "handshake refused" : "closed at once, unheard";
}

std::string paired(Hostile kind, const Target& target) {
  auto tls = handshake(kind, target);
  if (!tls) return "connect failed";
  if (!tls->connected) return "handshake failed";
  const auto opened = Clock::now();
  Bytes opening;
  switch (kind) {
    case Hostile::stalledFrame:
    case Hostile::oversizedFrame: {
      auto header = WireMessage(MessageKind::clipboard, {}).header();
      const std::uint32_t length =
          WireMessage::maximumPayload + (kind == Hostile::stalledFrame ? 0 : 1);
      for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
      opening.assign(header.begin(), header.end());
      break;
    }
    case Hostile::malformedFrame:
      opening = WireMessage(MessageKind::ping, Bytes(8, 1)).encoded();
      opening[0] = 0x50;
      break;
    default: {
      SessionHello hello("soak never reads", 1280, 720, 60, true);
      opening = WireMessage::json(MessageKind::hello, hello).encoded();
    }
  }
  if (!tls->write(opening)) return "closed at once";
  // Paired peers are not strangers: the host serves them until a session rule ends them.
  const Bytes ping = WireMessage(MessageKind::ping, Bytes(8, 2)).encoded();
  Bytes pressure;
  if (kind == Hostile::maximumFrames)
    pressure =
        WireMessage(MessageKind::clipboard, randomBytes(WireMessage::maximumPayload)).encoded();
  if (kind == Hostile::pingFlood)
    for (int i = 0; i < 256; ++i) pressure.insert(pressure.end(), ping.begin(), ping.end());
  if (kind == Hostile::inputFlood) {
    const Bytes move = WireMessage::json(MessageKind::input,
                                         RemoteInput(RemoteInput::Action::move, 0.5, 0.5, 0, 0, 0))
                           .encoded();
    for (int i = 0; i < 1024; ++i) pressure.insert(pressure.end(), move.begin(), move.end());
    const Bytes clipboard =
        WireMessage(MessageKind::clipboard, randomBytes(WireMessage::maximumPayload)).encoded();
    pressure.insert(pressure.end(), clipboard.begin(), clipboard.end());
  }
  const bool reads = kind != Hostile::neverReads;
  while (Clock::now() - opened < target.hold) {
    // A peer that does not read still wakes every 50 ms to ping, so the host keeps it.
    pollfd ready{tls->fd.get(), static_cast<short>(reads ? POLLIN : 0), 0};
    if (::poll(&ready, 1, pressure.empty() ? 50 : 0) == 1 && reads) {
      char byte;
      if (::recv(tls->fd.get(), &byte, 1, MSG_PEEK) <= 0) return awaitClose(tls->fd.get(), opened);
      if (!tls->drain()) return awaitClose(tls->fd.get(), opened);
    }
    if (!pressure.empty() && !tls->write(pressure))
      // A send that timed out found the host's receive window shut: it stopped reading.
      return errno == EAGAIN || errno == EWOULDBLOCK ? "the host stopped reading"
                                                     : "closed by the host while held";
    if (!reads && !tls->write(ping)) return "closed by the host while held";
    pollfd hung{tls->fd.get(), POLLRDHUP, 0};
    if (::poll(&hung, 1, 0) == 1 && (hung.revents & (POLLRDHUP | POLLHUP | POLLERR)))
      return awaitClose(tls->fd.get(), opened);
  }
  return "held, then closed by us";
}

}  // namespace

std::string_view name(Hostile kind) {
  switch (kind) {
    case Hostile::wrongSecret:
      return "wrong secret";
    case Hostile::tls13Only:
      return "TLS 1.3 only";
    case Hostile::otherCipher:
      return "other cipher";
    case Hostile::otherIdentity:
      return "other PSK identity";
    case Hostile::noAlpn:
      return "no ALPN";
    case Hostile::otherAlpn:
      return "other ALPN";
    case Hostile::garbage:
      return "garbage bytes";
    case Hostile::silent:
      return "silent socket";
    case Hostile::halfHello:
      return "half a ClientHello";
    case Hostile::stalledFrame:
      return "8 MiB announced, then nothing";
    case Hostile::oversizedFrame:
      return "oversized frame";
    case Hostile::malformedFrame:
      return "malformed frame";
    case Hostile::neverReads:
      return "never reads";
    case Hostile::maximumFrames:
      return "8 MiB frames without pause";
    case Hostile::pingFlood:
      return "ping flood";
    case Hostile::inputFlood:
      return "input and clipboard flood";
  }
  return "?";
}

bool isStranger(Hostile kind) {
  return kind <= Hostile::halfHello;
}

std::vector<Hostile> strangers() {
  return {Hostile::wrongSecret,   Hostile::tls13Only, Hostile::otherCipher,
          Hostile::otherIdentity, Hostile::noAlpn,    Hostile::otherAlpn,
          Hostile::garbage,       Hostile::silent,    Hostile::halfHello};
}

std::vector<Hostile> pairedMisbehaviours() {
  return {Hostile::stalledFrame, Hostile::oversizedFrame, Hostile::malformedFrame,
          Hostile::neverReads};
}

std::vector<Hostile> memoryPressure() {
  return {Hostile::maximumFrames, Hostile::pingFlood, Hostile::inputFlood, Hostile::neverReads};
}

std::string runHostile(Hostile kind, const Target& target) {
  return isStranger(kind) ? stranger(kind, target) : paired(kind, target);
}

void floodDatagrams(std::uint16_t port, const std::string& source, std::size_t count,
                    bool clientHellos) {
  const auto to = address("127.0.0.1", port);
  for (std::size_t i = 0; i < count; ++i) {
    // A fresh socket per ClientHello: each looks like another peer to the host.
    auto fd = socketFrom(source, SOCK_DGRAM);
    const Bytes datagram = clientHellos ? testing::clientHello(SecureTransport::parameters(
                                              PairingSecret::generate(), false, true))
                                        : randomBytes(64 + i % 1200);
    ::sendto(fd.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }
}

}  // namespace orvel::soak
