#pragma once
// An OpenSSL end of our transport parameters over memory buffers: the caller feeds it what the
// peer sent and takes what it wrote, with no socket. Not thread-safe: one owner.
#include <openssl/ssl.h>

#include "core/runtime/bytes.hpp"
#include "core/security/secure_transport.hpp"

namespace orvel::testing {

class MemoryTls {
 public:
  MemoryTls(const TransportParameters& parameters, bool server);
  ~MemoryTls();
  MemoryTls(const MemoryTls&) = delete;
  MemoryTls& operator=(const MemoryTls&) = delete;

  SSL* ssl() const { return ssl_; }
  // Bytes as if they came from the peer; reads past them find "nothing yet", not the end.
  void feed(ByteView bytes);
  // Everything written since the last call.
  Bytes drain();

 private:
  SSL* ssl_;
  BIO* in_;
  BIO* out_;
};

// The first flight of a client made from these parameters (TLS or DTLS ClientHello).
Bytes clientHello(const TransportParameters& parameters);

}  // namespace orvel::testing
