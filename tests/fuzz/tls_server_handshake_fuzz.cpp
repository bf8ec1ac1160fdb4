// Arbitrary bytes as what a client sends first to our TLS 1.2 or DTLS 1.2 PSK server (the first
// input byte picks which): ClientHello parsing, the ALPN requirement and the PSK identity check
// must refuse anything malformed without crashing, hanging or keeping memory.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

#include "core/security/secure_transport.hpp"
#include "tests/support/memory_tls.hpp"

namespace {

const orvel::TransportParameters& parametersFor(bool datagram) {
  static const auto stream = orvel::SecureTransport::parameters(orvel::Bytes(32, 7), false, false);
  static const auto dgram = orvel::SecureTransport::parameters(orvel::Bytes(32, 7), false, true);
  return datagram ? dgram : stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  orvel::testing::MemoryTls server(parametersFor(data[0] & 1), true);
  server.feed(orvel::ByteView(data + 1, size - 1));
  char sink[4096];
  for (int round = 0; round < 4; ++round) {
    const int result = SSL_do_handshake(server.ssl());
    server.drain();
    if (result == 1) {
      // Only a client holding the key gets here; read whatever application data follows.
      while (SSL_read(server.ssl(), sink, sizeof sink) > 0) {
      }
      break;
    }
    if (SSL_get_error(server.ssl(), result) != SSL_ERROR_WANT_READ) break;
  }
  ERR_clear_error();
  return 0;
}
