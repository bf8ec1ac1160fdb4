#include "core/media/dtls_association.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include "core/media/datagram_bio.hpp"

namespace orvel {

namespace {

int associationIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

std::unique_ptr<DtlsAssociation> DtlsAssociation::server(TransportParameters parameters,
                                                         DtlsCookieSecret secret) {
  SSL_CTX_set_cookie_generate_cb(parameters.context.get(), generateCookie);
  SSL_CTX_set_cookie_verify_cb(parameters.context.get(), verifyCookie);
  std::unique_ptr<DtlsAssociation> made(
      new DtlsAssociation(std::move(parameters), std::move(secret)));
  SSL_set_options(made->ssl_, SSL_OP_COOKIE_EXCHANGE);
  SSL_set_accept_state(made->ssl_);
  return made;
}

std::unique_ptr<DtlsAssociation> DtlsAssociation::client(TransportParameters parameters) {
  std::unique_ptr<DtlsAssociation> made(new DtlsAssociation(std::move(parameters), std::nullopt));
  SSL_set_connect_state(made->ssl_);
  return made;
}

DtlsAssociation::DtlsAssociation(TransportParameters parameters,
                                 std::optional<DtlsCookieSecret> secret)
    : parameters_(std::move(parameters)), secret_(std::move(secret)) {
  ssl_ = SSL_new(parameters_.context.get());
  if (!ssl_) throw std::runtime_error("SSL_new failed");
  bio_ = DatagramBio::create();
  if (!bio_) {
    SSL_free(ssl_);
    throw std::runtime_error("BIO_new failed");
  }
  SSL_set_bio(ssl_, bio_, bio_);
  // The socket is not OpenSSL's, so it cannot ask it for the path MTU.
  SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
  DTLS_set_link_mtu(ssl_, linkMtu);
  SSL_set_ex_data(ssl_, associationIndex(), this);
}

DtlsAssociation::~DtlsAssociation() {
  SSL_free(ssl_);
}

int DtlsAssociation::generateCookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
  auto* self = static_cast<DtlsAssociation*>(SSL_get_ex_data(ssl, associationIndex()));
  if (!self || !self->secret_) return 0;
  const auto made = self->secret_->cookieFor(self->cookieSource_);
  if (!made) return 0;
  std::copy(made->begin(), made->end(), cookie);
  *length = static_cast<unsigned int>(made->size());
  return 1;
}

int DtlsAssociation::verifyCookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
  auto* self = static_cast<DtlsAssociation*>(SSL_get_ex_data(ssl, associationIndex()));
  if (!self || !self->secret_) return 0;
  return self->secret_->verify(self->cookieSource_, ByteView(cookie, length)) ? 1 : 0;
}

void DtlsAssociation::feed(ByteView datagram) {
  DatagramBio::put(bio_, datagram);
}

bool DtlsAssociation::listen(ByteView datagram, ByteView sourceAddress) {
  feed(datagram);
  cookieSource_.assign(sourceAddress.begin(), sourceAddress.end());
  ERR_clear_error();
  BIO_ADDR* client = BIO_ADDR_new();
  const int result = DTLSv1_listen(ssl_, client);
  BIO_ADDR_free(client);
  ERR_clear_error();
  return result > 0;
}

DtlsAssociation::Handshake DtlsAssociation::handshake() {
  if (established_) return Handshake::done;
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_);
  const int error = SSL_get_error(ssl_, result);
  ERR_clear_error();
  if (result == 1) {
    if (!SecureTransport::negotiatedApplicationProtocol(ssl_)) return Handshake::failed;
    established_ = true;
    return Handshake::done;
  }
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return Handshake::failed;
  return Handshake::pending;
}

std::optional<Nanos> DtlsAssociation::retransmitDelay() const {
  timeval delay{};
  if (established_ || DTLSv1_get_timeout(ssl_, &delay) != 1) return std::nullopt;
  return std::chrono::seconds(delay.tv_sec) + std::chrono::microseconds(delay.tv_usec);
}

bool DtlsAssociation::retransmit() {
  ERR_clear_error();
  const bool kept = DTLSv1_handle_timeout(ssl_) >= 0;
  ERR_clear_error();
  return kept;
}

bool DtlsAssociation::write(ByteView message) {
  if (!established_) return false;
  const int written = SSL_write(ssl_, message.data(), static_cast<int>(message.size()));
  SecureTransport::clearStaleErrors();
  return written == static_cast<int>(message.size());
}

DtlsAssociation::Read DtlsAssociation::read(ByteView& message) {
  // Nothing left to read: spares a failing SSL_read and its error handling per datagram.
  if (!DatagramBio::unread(bio_) && SSL_has_pending(ssl_) == 0) return Read::none;
  SecureTransport::clearStaleErrors();
  const int read = SSL_read(ssl_, plain_.data(), static_cast<int>(plain_.size()));
  if (read > 0) {
    message = ByteView(plain_.data(), static_cast<std::size_t>(read));
    return Read::message;
  }
  const int error = SSL_get_error(ssl_, read);
  SecureTransport::clearStaleErrors();
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Read::none;
  return Read::closed;
}

void DtlsAssociation::close() {
  if (!established_) return;
  ERR_clear_error();
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

Bytes DtlsAssociation::takeOutgoing() {
  Bytes wire;
  takeOutgoing(wire);
  return wire;
}

void DtlsAssociation::takeOutgoing(Bytes& out) {
  DatagramBio::take(bio_, out);
}

}  // namespace orvel
