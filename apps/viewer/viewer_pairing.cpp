#include "apps/viewer/viewer_pairing.hpp"

#include "core/security/credential_store.hpp"
#include "core/security/pairing_secret.hpp"

namespace orvel::ViewerPairing {

std::string account(const std::string& host, std::uint16_t port) {
  return "viewer:" + host + ":" + std::to_string(port);
}

std::optional<Bytes> load(const std::string& account, CredentialItems& items) {
  auto secret = CredentialStore::load(account, items);
  if (!secret || secret->size() != PairingSecret::length) return std::nullopt;
  return secret;
}

Bytes store(std::string_view text, const std::string& account, CredentialItems& items) {
  Bytes secret = PairingSecret::parse(text);
  CredentialStore::save(secret, account, items);
  return secret;
}

}  // namespace orvel::ViewerPairing
