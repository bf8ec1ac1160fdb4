#include "core/security/secure_transport.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/protocol/orvel_error.hpp"
#include "core/security/pairing_secret.hpp"
#include "tests/support/expect_error.hpp"
#include "tests/support/loopback_socket.hpp"

namespace orvel {
namespace {

using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

Ssl newSsl(const TransportParameters& parameters) {
  return Ssl(SSL_new(parameters.context.get()), SSL_free);
}

TEST(SecureTransport, RefusesASecretThatIsNotThirtyTwoBytes) {
  for (std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
    SCOPED_TRACE(size);
    for (bool datagram : {false, true})
      EXPECT_TRUE(testing::throwsOrvelError(
          [&] { SecureTransport::parameters(Bytes(size, 1), false, datagram); },
          OrvelError::Case::invalidSecret));
  }
}

TEST(SecureTransport, PinsVersionCipherAndSessionSettingsForStreamsAndDatagrams) {
  const struct {
    bool datagram;
    int version;
  } cases[] = {{false, TLS1_2_VERSION}, {true, DTLS1_2_VERSION}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    const auto parameters =
        SecureTransport::parameters(PairingSecret::generate(), false, c.datagram);
    SSL_CTX* context = parameters.context.get();
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), c.version);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context), c.version);
    EXPECT_NE(SSL_CTX_get_options(context) & SSL_OP_NO_TICKET, 0u);
    EXPECT_NE(SSL_CTX_get_options(context) & SSL_OP_NO_RENEGOTIATION, 0u);
    EXPECT_EQ(SSL_CTX_get_session_cache_mode(context), SSL_SESS_CACHE_OFF);

    // What a client would offer: exactly one suite, 0x00A8.
    auto ssl = newSsl(parameters);
    STACK_OF(SSL_CIPHER)* offered = SSL_get1_supported_ciphers(ssl.get());
    ASSERT_NE(offered, nullptr);
    ASSERT_EQ(sk_SSL_CIPHER_num(offered), 1);
    EXPECT_EQ(SSL_CIPHER_get_protocol_id(sk_SSL_CIPHER_value(offered, 0)), 0x00A8);
    sk_SSL_CIPHER_free(offered);
  }
}

TEST(SecureTransport, StreamsGetNoDelayAndATenSecondConnectTimeOut) {
  const auto stream = SecureTransport::parameters(PairingSecret::generate(), false, false);
  EXPECT_FALSE(stream.datagram);
  EXPECT_TRUE(stream.noDelay);
  EXPECT_EQ(stream.connectTimeout, std::chrono::seconds(10));
  EXPECT_EQ(stream.serviceClass, ServiceClass::bestEffort);
  const auto datagram = SecureTransport::parameters(PairingSecret::generate(), true, true);
  EXPECT_TRUE(datagram.datagram);
  EXPECT_EQ(datagram.connectTimeout, std::chrono::seconds(0));
  EXPECT_EQ(datagram.serviceClass, ServiceClass::interactiveVideo);
}

TEST(SecureTransport, MarksInteractiveVideoWithAf41AndLeavesBestEffortAlone) {
  const struct {
    int family;
    int level;
    int option;
  } families[] = {{AF_INET, IPPROTO_IP, IP_TOS}, {AF_INET6, IPPROTO_IPV6, IPV6_TCLASS}};
  for (const auto& f : families) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
      SCOPED_TRACE(f.family * 100 + type);
      const int defaultMark = [&] {
        const int fd = ::socket(f.family, type, 0);
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(fd, f.level, f.option, &value, &length);
        ::close(fd);
        return value;
      }();
      for (auto serviceClass : {ServiceClass::bestEffort, ServiceClass::interactiveVideo}) {
        const int fd = ::socket(f.family, type, 0);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SecureTransport::applyServiceClass(fd, serviceClass));
        int value = -1;
        socklen_t length = sizeof value;
        ASSERT_EQ(::getsockopt(fd, f.level, f.option, &value, &length), 0);
        EXPECT_EQ(value, serviceClass == ServiceClass::interactiveVideo ? 0x88 : defaultMark);
        ::close(fd);
      }
    }
  }
}

// A DTLS end on a UDP socket of 127.0.0.1 connected to its peer.
struct DtlsEnd {
  DtlsEnd(const TransportParameters& parameters, bool server) : ssl(newSsl(parameters)) {
    if (server)
      SSL_set_accept_state(ssl.get());
    else
      SSL_set_connect_state(ssl.get());
  }
  void connectTo(const DtlsEnd& peer) {
    socket.connect(peer.socket.localPort());
    sockaddr_in to{};
    socklen_t length = sizeof to;
    ::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&to), &length);
    BIO* bio = BIO_new_dgram(socket.fd(), BIO_NOCLOSE);
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &to);
    timeval wait{0, 5'000};  // reads give up quickly so the two ends can take turns
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &wait);
    SSL_set_bio(ssl.get(), bio, bio);
  }
  bool step() {
    if (done) return true;
    ERR_clear_error();
    done = SSL_do_handshake(ssl.get()) == 1;
    return done;
  }

  testing::LoopbackSocket socket{testing::LoopbackSocket::Type::datagram};
  Ssl ssl;
  bool done = false;
};

TEST(SecureTransport, DatagramParametersShakeHandsOnlyWithTheSameKey) {
  const Bytes key = PairingSecret::generate();
  const struct {
    const char* name;
    Bytes clientKey;
    bool completes;
  } cases[] = {{"same key", key, true}, {"other key", PairingSecret::generate(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto serverParameters = SecureTransport::parameters(key, true, true);
    const auto clientParameters = SecureTransport::parameters(c.clientKey, true, true);
    DtlsEnd server(serverParameters, true);
    DtlsEnd client(clientParameters, false);
    server.connectTo(client);
    client.connectTo(server);
    for (int round = 0; round < 20 && !(server.done && client.done); ++round) {
      client.step();
      server.step();
    }
    EXPECT_EQ(server.done && client.done, c.completes);
    if (c.completes) {
      EXPECT_EQ(SSL_version(client.ssl.get()), DTLS1_2_VERSION);
      EXPECT_EQ(SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(client.ssl.get())), 0x00A8);
      EXPECT_TRUE(SecureTransport::negotiatedApplicationProtocol(server.ssl.get()));
      EXPECT_TRUE(SecureTransport::negotiatedApplicationProtocol(client.ssl.get()));
    } else {
      EXPECT_FALSE(server.done);
    }
  }
}

}  // namespace
}  // namespace orvel
