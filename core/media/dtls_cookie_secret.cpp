#include "core/media/dtls_cookie_secret.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/protocol/orvel_error.hpp"

namespace orvel {

bool DtlsCookieSecret::secureRandom(std::span<std::uint8_t> out) {
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

DtlsCookieSecret DtlsCookieSecret::generate(const RandomSource& random) {
  DtlsCookieSecret made;
  if (!random || !random(made.secret_)) {
    OPENSSL_cleanse(made.secret_.data(), made.secret_.size());
    throw OrvelError::permission("Secure random generation failed: no DTLS cookie secret");
  }
  return made;
}

DtlsCookieSecret::~DtlsCookieSecret() {
  OPENSSL_cleanse(secret_.data(), secret_.size());
}

std::optional<DtlsCookieSecret::Cookie> DtlsCookieSecret::cookieFor(ByteView address) const {
  Cookie cookie{};
  std::size_t made = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret_.data(), secret_.size(),
                 address.data(), address.size(), cookie.data(), cookie.size(), &made) ||
      made != cookie.size())
    return std::nullopt;
  return cookie;
}

bool DtlsCookieSecret::verify(ByteView address, ByteView cookie) const {
  const auto expected = cookieFor(address);
  return expected && cookie.size() == expected->size() &&
         CRYPTO_memcmp(cookie.data(), expected->data(), expected->size()) == 0;
}

}  // namespace orvel
