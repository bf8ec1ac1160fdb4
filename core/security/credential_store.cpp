#include "core/security/credential_store.hpp"

#include <string>

#include "core/protocol/orvel_error.hpp"
#include "core/security/credential_files.hpp"

namespace orvel::CredentialStore {

void save(ByteView secret, std::string_view account, CredentialItems& items) {
  const std::int32_t updated = items.update(service, account, secret);
  if (updated == CredentialItems::success) return;
  if (updated != CredentialItems::itemNotFound)
    throw OrvelError::permission("Keychain update failed: " + std::to_string(updated));
  const std::int32_t added = items.add(service, account, secret);
  if (added != CredentialItems::success)
    throw OrvelError::permission("Keychain save failed: " + std::to_string(added));
}

std::optional<Bytes> load(std::string_view account, CredentialItems& items) {
  Bytes data;
  if (items.copy(service, account, data) != CredentialItems::success) return std::nullopt;
  return data;
}

void save(ByteView secret, std::string_view account) {
  CredentialFiles files;
  save(secret, account, files);
}

std::optional<Bytes> load(std::string_view account) {
  CredentialFiles files;
  return load(account, files);
}

}  // namespace orvel::CredentialStore
