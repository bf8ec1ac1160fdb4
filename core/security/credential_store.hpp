#pragma once
// Keeps the pairing secret as a credential item of the service "app.orvel.workstation":
// update first, add when the item does not exist yet, never delete.
// Stateless; thread-safety is that of the CredentialItems given (the default files are safe).
#include <optional>
#include <string_view>

#include "core/runtime/bytes.hpp"
#include "core/security/credential_items.hpp"

namespace orvel::CredentialStore {

inline constexpr std::string_view service = "app.orvel.workstation";
inline constexpr std::string_view hostAccount = "vbba-biefyam-a5";

// Throws OrvelError::permission with "Keychain update failed: " + status when the update fails
// for any reason but a missing item, or "Keychain save failed: " + status when the add fails.
void save(ByteView secret, std::string_view account, CredentialItems& items);
// The stored bytes, or nothing on any problem (missing item, unreadable file...).
std::optional<Bytes> load(std::string_view account, CredentialItems& items);

// The same on the user's credential files (CredentialFiles::defaultFolder()).
void save(ByteView secret, std::string_view account);
std::optional<Bytes> load(std::string_view account);

}  // namespace orvel::CredentialStore
