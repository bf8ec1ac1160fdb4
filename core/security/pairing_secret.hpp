#pragma once
// The 256-bit pairing secret: generation from OpenSSL's secure random source, its Base64 text
// form, and parsing of pasted text. Stateless; every operation may run on any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/runtime/bytes.hpp"

namespace orvel::PairingSecret {

inline constexpr std::size_t length = 32;

// 32 fresh random bytes. Throws OrvelError::permission("Secure random generation failed: " +
// status) when the random source refuses.
Bytes generate();

// Trims whitespace and newlines at both ends, then decodes strict Base64. Throws
// OrvelError::invalidSecret unless the result is exactly 32 bytes.
Bytes parse(std::string_view text);

// Standard Base64 with padding: the text the host shows for pasting into a client.
std::string text(ByteView secret);

}  // namespace orvel::PairingSecret
