#pragma once
// The viewer's side of pairing: the secret a host showed, pasted once (or read from a file) and
// kept in the user's credential store under an account of its own for each host address, as the
// host keeps its own.
// Stateless; thread-safety is that of the CredentialItems given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/bytes.hpp"
#include "core/security/credential_items.hpp"

namespace orvel::ViewerPairing {

// "viewer:" followed by the host's address and port.
std::string account(const std::string& host, std::uint16_t port);

// The stored secret; nothing unless 32 bytes are stored.
std::optional<Bytes> load(const std::string& account, CredentialItems& items);

// Parses pasted text and stores the secret. Throws OrvelError: invalidSecret ("Pairing requires
// a 32-byte Base64 secret") for text that is no secret, permission ("Keychain save failed: ...")
// when it cannot be stored.
Bytes store(std::string_view text, const std::string& account, CredentialItems& items);

}  // namespace orvel::ViewerPairing
