#include "core/security/pairing_secret.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <utf8proc.h>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/base64.hpp"

namespace orvel::PairingSecret {

namespace {

// Unicode white space and line breaks, as a pasted text may carry them (no-break spaces,
// line separators, CR LF).
bool isWhitespaceOrNewline(utf8proc_int32_t codepoint) {
  if ((codepoint >= 0x09 && codepoint <= 0x0D) || codepoint == 0x85) return true;
  const auto category = utf8proc_category(codepoint);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

std::string_view trimmed(std::string_view text) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t offset = 0;
  std::size_t first = text.size();
  std::size_t last = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    utf8proc_ssize_t step = utf8proc_iterate(data + offset, size - offset, &codepoint);
    // Invalid bytes count as content: the decoder refuses them afterwards.
    const bool content = step < 0 || !isWhitespaceOrNewline(codepoint);
    if (step < 0) step = 1;
    if (content) {
      if (first == text.size()) first = static_cast<std::size_t>(offset);
      last = static_cast<std::size_t>(offset + step);
    }
    offset += step;
  }
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

}  // namespace

Bytes generate() {
  Bytes secret(length);
  const int status = RAND_priv_bytes(secret.data(), static_cast<int>(secret.size()));
  if (status != 1) {
    OPENSSL_cleanse(secret.data(), secret.size());
    throw OrvelError::permission("Secure random generation failed: " +
                                 std::to_string(status == 0 ? -1 : status));
  }
  return secret;
}

Bytes parse(std::string_view text) {
  auto decoded = base64::decode(trimmed(text));
  if (!decoded || decoded->size() != length) throw OrvelError::invalidSecret();
  return std::move(*decoded);
}

std::string text(ByteView secret) {
  return base64::encode(secret);
}

}  // namespace orvel::PairingSecret
