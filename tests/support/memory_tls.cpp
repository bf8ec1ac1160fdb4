#include "tests/support/memory_tls.hpp"

#include <stdexcept>

namespace orvel::testing {

MemoryTls::MemoryTls(const TransportParameters& parameters, bool server)
    : ssl_(SSL_new(parameters.context.get())),
      in_(BIO_new(BIO_s_mem())),
      out_(BIO_new(BIO_s_mem())) {
  if (!ssl_ || !in_ || !out_) throw std::runtime_error("MemoryTls: out of memory");
  BIO_set_mem_eof_return(in_, -1);
  SSL_set_bio(ssl_, in_, out_);  // the SSL owns both from here
  if (server)
    SSL_set_accept_state(ssl_);
  else
    SSL_set_connect_state(ssl_);
}

MemoryTls::~MemoryTls() {
  SSL_free(ssl_);
}

void MemoryTls::feed(ByteView bytes) {
  if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
}

Bytes MemoryTls::drain() {
  Bytes out(static_cast<std::size_t>(BIO_ctrl_pending(out_)));
  if (!out.empty()) BIO_read(out_, out.data(), static_cast<int>(out.size()));
  return out;
}

Bytes clientHello(const TransportParameters& parameters) {
  MemoryTls client(parameters, false);
  SSL_do_handshake(client.ssl());
  return client.drain();
}

}  // namespace orvel::testing
