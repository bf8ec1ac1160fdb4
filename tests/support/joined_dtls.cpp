#include "tests/support/joined_dtls.hpp"

#include "core/media/dtls_cookie_secret.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_transport.hpp"

namespace orvel::testing {

JoinedDtls::JoinedDtls()
    : key(PairingSecret::generate()),
      host(DtlsAssociation::server(SecureTransport::parameters(key, false, true),
                                   DtlsCookieSecret::generate())),
      client(DtlsAssociation::client(SecureTransport::parameters(key, false, true))) {}

bool JoinedDtls::establish() {
  if (client->handshake() != DtlsAssociation::Handshake::pending) return false;
  if (host->listen(client->takeOutgoing(), source)) return false;  // answered with a cookie
  client->feed(host->takeOutgoing());
  if (client->handshake() != DtlsAssociation::Handshake::pending) return false;
  if (!host->listen(client->takeOutgoing(), source)) return false;
  for (int flight = 0; flight < 8; ++flight) {
    host->handshake();
    if (const Bytes wire = host->takeOutgoing(); !wire.empty()) {
      client->feed(wire);
      client->handshake();
    }
    if (const Bytes wire = client->takeOutgoing(); !wire.empty()) host->feed(wire);
    if (host->established() && client->established()) return true;
  }
  return false;
}

}  // namespace orvel::testing
