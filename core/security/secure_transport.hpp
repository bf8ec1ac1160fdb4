#pragma once
// The TLS 1.2 (control stream) and DTLS 1.2 (datagram video) parameters both ends connect
// with: the pairing secret as pre-shared key under the identity "orvel-pairing-v1", the one
// cipher suite TLS_PSK_WITH_AES_128_GCM_SHA256, no tickets or resumption, ALPN "orvel/1".
// Stateless; every operation may run on any thread. A built context is shared read-only.
#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/runtime/bytes.hpp"

namespace orvel {

enum class ServiceClass { bestEffort, interactiveVideo };

struct TransportParameters {
  bool datagram = false;
  ServiceClass serviceClass = ServiceClass::bestEffort;
  bool noDelay = false;                    // streams only
  std::chrono::seconds connectTimeout{0};  // streams only, client side
  // One context serves both roles: client and server callbacks are installed together.
  std::shared_ptr<SSL_CTX> context;
};

namespace SecureTransport {

inline constexpr std::string_view pskIdentity = "orvel-pairing-v1";
inline constexpr std::string_view applicationProtocol = "orvel/1";
inline constexpr std::string_view cipherSuite = "PSK-AES128-GCM-SHA256";  // 0x00A8
inline constexpr std::uint16_t cipherSuiteId = 0x00A8;
inline constexpr std::uint16_t controlPort = 48100;
inline constexpr std::chrono::seconds connectTimeout{10};
inline constexpr int dscpAF41 = 34;

// Throws OrvelError::invalidSecret, before any OpenSSL object exists, unless secret is 32 bytes.
TransportParameters parameters(ByteView secret, bool interactiveVideo, bool datagram);

// The PSK settings on a context made from TLS_method() (datagram false) or DTLS_method()
// (datagram true): version pinned to TLS 1.2 / DTLS 1.2, the one cipher suite, tickets,
// session cache and renegotiation off, the key and identity for both roles (a server refuses
// any other identity), ALPN "orvel/1" offered as client and required as server (a ClientHello
// without it is refused with no_application_protocol). Datagram users add their own cookie
// and MTU settings. Throws OrvelError::invalidSecret for a secret that is not 32 bytes, and
// std::runtime_error when OpenSSL refuses a setting.
void configureContext(SSL_CTX* context, ByteView secret, bool datagram);

// True when the completed handshake agreed on ALPN "orvel/1". Both ends check it before
// they call a connection ready.
bool negotiatedApplicationProtocol(const SSL* ssl);

// Empties the calling thread's OpenSSL error queue before an SSL call whose SSL_get_error
// matters: the queue is shared with whatever else runs on the thread, and an entry left there
// reads as that call's failure. Clearing an empty queue costs as much as a small record's
// encryption, so only a queue that holds something is cleared.
void clearStaleErrors();

// Marks a socket's packets for its service class: DSCP AF41 via IP_TOS (IPV6_TCLASS on IPv6)
// for interactive video; best effort leaves the system default. False (errno set) on refusal.
bool applyServiceClass(int socket, ServiceClass serviceClass);

}  // namespace SecureTransport
}  // namespace orvel
