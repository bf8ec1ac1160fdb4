#include "core/security/secure_transport.hpp"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/protocol/orvel_error.hpp"
#include "core/security/pairing_secret.hpp"

namespace orvel::SecureTransport {

namespace {

using Key = std::array<unsigned char, PairingSecret::length>;

// The ALPN wire form: one length byte, then the name.
constexpr std::array<unsigned char, 8> alpnWire = {7, 'o', 'r', 'v', 'e', 'l', '/', '1'};
static_assert(alpnWire.size() == applicationProtocol.size() + 1);

void forgetKey(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  if (!pointer) return;
  auto* key = static_cast<Key*>(pointer);
  OPENSSL_cleanse(key->data(), key->size());
  delete key;
}

// The key lives in the context's own extra data, wiped and freed with the context.
int keyIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, forgetKey);
  return index;
}

const Key* keyOf(SSL* ssl) {
  return static_cast<const Key*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), keyIndex()));
}

unsigned int clientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentityLength,
                       unsigned char* psk, unsigned int maxPskLength) {
  const Key* key = keyOf(ssl);
  if (!key || maxIdentityLength < pskIdentity.size() + 1 || maxPskLength < key->size()) return 0;
  std::memcpy(identity, pskIdentity.data(), pskIdentity.size());
  identity[pskIdentity.size()] = '\0';
  std::memcpy(psk, key->data(), key->size());
  return static_cast<unsigned int>(key->size());
}

unsigned int serverPsk(SSL* ssl, const char* identity, unsigned char* psk,
                       unsigned int maxPskLength) {
  const Key* key = keyOf(ssl);
  // Zero refuses the handshake with unknown_psk_identity.
  if (!key || !identity || pskIdentity != identity || maxPskLength < key->size()) return 0;
  std::memcpy(psk, key->data(), key->size());
  return static_cast<unsigned int>(key->size());
}

int selectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void*) {
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outLength, alpnWire.data(), alpnWire.size(), in, inLength) !=
      OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_ALERT_FATAL;  // no_application_protocol
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

// The selection callback only runs when a client offers ALPN at all; a client that offers
// none is refused here, before the handshake goes on.
int requireAlpn(SSL* ssl, int* alert, void*) {
  const unsigned char* extension = nullptr;
  std::size_t length = 0;
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &extension,
                                &length) == 1)
    return SSL_CLIENT_HELLO_SUCCESS;
  *alert = SSL_AD_NO_APPLICATION_PROTOCOL;
  ERR_raise(ERR_LIB_SSL, SSL_R_NO_APPLICATION_PROTOCOL);
  return SSL_CLIENT_HELLO_ERROR;
}

void check(bool ok, const char* what) {
  if (ok) return;
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  char text[256] = {};
  ERR_error_string_n(error, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

}  // namespace

TransportParameters parameters(ByteView secret, bool interactiveVideo, bool datagram) {
  if (secret.size() != PairingSecret::length) throw OrvelError::invalidSecret();
  TransportParameters result;
  result.datagram = datagram;
  result.serviceClass =
      interactiveVideo ? ServiceClass::interactiveVideo : ServiceClass::bestEffort;
  if (!datagram) {
    result.noDelay = true;
    result.connectTimeout = connectTimeout;
  }
  SSL_CTX* context = SSL_CTX_new(datagram ? DTLS_method() : TLS_method());
  check(context != nullptr, "SSL_CTX_new");
  result.context = std::shared_ptr<SSL_CTX>(context, SSL_CTX_free);
  configureContext(context, secret, datagram);
  return result;
}

void configureContext(SSL_CTX* context, ByteView secret, bool datagram) {
  if (secret.size() != PairingSecret::length) throw OrvelError::invalidSecret();
  const int version = datagram ? DTLS1_2_VERSION : TLS1_2_VERSION;
  check(SSL_CTX_set_min_proto_version(context, version) == 1, "minimum version");
  check(SSL_CTX_set_max_proto_version(context, version) == 1, "maximum version");
  check(SSL_CTX_set_cipher_list(context, std::string(cipherSuite).c_str()) == 1, "cipher list");
  check(SSL_CTX_set_ciphersuites(context, "") == 1, "TLS 1.3 suites");
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(context, 0);

  auto key = std::make_unique<Key>();
  std::copy(secret.begin(), secret.end(), key->begin());
  const int index = keyIndex();
  check(index >= 0, "extra data index");
  auto* previous = static_cast<Key*>(SSL_CTX_get_ex_data(context, index));
  check(SSL_CTX_set_ex_data(context, index, key.get()) == 1, "key");
  key.release();
  forgetKey(nullptr, previous, nullptr, index, 0, nullptr);
  SSL_CTX_set_psk_client_callback(context, clientPsk);
  SSL_CTX_set_psk_server_callback(context, serverPsk);

  // set_alpn_protos answers 0 on success, unlike the rest of the API.
  check(SSL_CTX_set_alpn_protos(context, alpnWire.data(), alpnWire.size()) == 0, "ALPN");
  SSL_CTX_set_alpn_select_cb(context, selectAlpn, nullptr);
  SSL_CTX_set_client_hello_cb(context, requireAlpn, nullptr);
}

bool negotiatedApplicationProtocol(const SSL* ssl) {
  const unsigned char* name = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &name, &length);
  return name &&
         std::string_view(reinterpret_cast<const char*>(name), length) == applicationProtocol;
}

void clearStaleErrors() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

bool applyServiceClass(int socket, ServiceClass serviceClass) {
  if (serviceClass == ServiceClass::bestEffort) return true;
  const int trafficClass = dscpAF41 << 2;  // DSCP sits above the two ECN bits
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  if (local.ss_family == AF_INET6)
    return ::setsockopt(socket, IPPROTO_IPV6, IPV6_TCLASS, &trafficClass, sizeof trafficClass) == 0;
  return ::setsockopt(socket, IPPROTO_IP, IP_TOS, &trafficClass, sizeof trafficClass) == 0;
}

}  // namespace orvel::SecureTransport
