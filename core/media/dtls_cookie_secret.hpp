#pragma once
// Stateless DTLS cookies: an HMAC-SHA256 of the peer's address under a random secret made for
// one listener, so a ClientHello costs the listener nothing until its sender proves it can
// receive at that address. Immutable after creation: any thread may use it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/runtime/bytes.hpp"

namespace orvel {

class DtlsCookieSecret {
 public:
  static constexpr std::size_t length = 32;
  using Cookie = std::array<std::uint8_t, 32>;
  // Fills the span with secure random bytes; false when the source refuses.
  using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

  // OpenSSL's secure random source.
  static bool secureRandom(std::span<std::uint8_t> out);

  // Throws OrvelError::permission when the source refuses: a predictable secret would let
  // anyone forge cookies for addresses they cannot receive at.
  static DtlsCookieSecret generate(const RandomSource& random = secureRandom);

  ~DtlsCookieSecret();
  DtlsCookieSecret(const DtlsCookieSecret&) = default;
  DtlsCookieSecret& operator=(const DtlsCookieSecret&) = default;

  // The cookie for a peer address (its raw socket address bytes); absent when HMAC fails.
  std::optional<Cookie> cookieFor(ByteView address) const;
  bool verify(ByteView address, ByteView cookie) const;

 private:
  DtlsCookieSecret() = default;
  std::array<std::uint8_t, length> secret_{};
};

}  // namespace orvel
