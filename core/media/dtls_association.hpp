#pragma once
// One DTLS 1.2 PSK association over an in-memory datagram BIO: the listener's stateless cookie
// exchange, the handshake and its retransmission timer, and records in and out. Owns no socket and
// no timer: the owner feeds it datagrams, sends what takeOutgoing() returns and arms the timer.
// Confined to its owner's queue.
#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/media/dtls_cookie_secret.hpp"
#include "core/runtime/bytes.hpp"
#include "core/runtime/clock.hpp"
#include "core/security/secure_transport.hpp"

namespace orvel {

class DtlsAssociation {
 public:
  static constexpr int linkMtu = 1500;

  // Host: answers ClientHellos with cookies made from the secret.
  static std::unique_ptr<DtlsAssociation> server(TransportParameters parameters,
                                                 DtlsCookieSecret secret);
  static std::unique_ptr<DtlsAssociation> client(TransportParameters parameters);
  ~DtlsAssociation();
  DtlsAssociation(const DtlsAssociation&) = delete;
  DtlsAssociation& operator=(const DtlsAssociation&) = delete;

  // Host, before a peer is adopted: true when the datagram is a ClientHello that returns the
  // cookie of its source address. Otherwise nothing is kept, and any HelloVerifyRequest for
  // the source is in takeOutgoing().
  bool listen(ByteView datagram, ByteView sourceAddress);

  enum class Handshake { pending, done, failed };
  Handshake handshake();
  bool established() const { return established_; }
  // When the handshake's retransmission timer is due; absent when none runs.
  std::optional<Nanos> retransmitDelay() const;
  // The timer fired: resends the last flight; false when the handshake gave up.
  bool retransmit();

  // One datagram from the peer.
  void feed(ByteView datagram);
  // One message as one record; false before the handshake or when the record cannot be made.
  bool write(ByteView message);

  enum class Read { message, none, closed };
  // The next message in message (valid until the next call), none when all is read, closed on
  // close_notify, a fatal alert or a broken record layer.
  Read read(ByteView& message);

  // Best effort close_notify, so the peer learns at once instead of after its silence limit.
  void close();

  // Everything written since the last call, as one datagram; empty when nothing is pending.
  Bytes takeOutgoing();
  // The same into out, keeping its capacity; out is empty when nothing is pending.
  void takeOutgoing(Bytes& out);

 private:
  DtlsAssociation(TransportParameters parameters, std::optional<DtlsCookieSecret> secret);
  static int generateCookie(SSL* ssl, unsigned char* cookie, unsigned int* length);
  static int verifyCookie(SSL* ssl, const unsigned char* cookie, unsigned int length);

  TransportParameters parameters_;
  std::optional<DtlsCookieSecret> secret_;
  SSL* ssl_ = nullptr;
  BIO* bio_ = nullptr;  // owned by ssl_
  Bytes cookieSource_;  // the source of the datagram listen() is looking at
  bool established_ = false;
  Bytes plain_ = Bytes(20 * 1024);
};

}  // namespace orvel
