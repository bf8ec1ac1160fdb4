#include "core/protocol/orvel_error.hpp"

namespace orvel {

namespace {

std::string describe(OrvelError::Case c, std::int32_t status, const std::string& text) {
  switch (c) {
    case OrvelError::Case::codec:
      return "VideoToolbox error " + std::to_string(status);
    case OrvelError::Case::permission:
      return text;
    case OrvelError::Case::invalidMessage:
      return "Invalid ORVEL message";
    case OrvelError::Case::oversizedMessage:
      return "Message exceeds the bounded frame limit";
    case OrvelError::Case::invalidSecret:
      return "Pairing requires a 32-byte Base64 secret";
    case OrvelError::Case::invalidAddress:
      return "Use loopback or your Tailscale IPv4 address. For a private LAN address, enable "
             "direct local-network connections.";
  }
  return {};
}

}  // namespace

OrvelError::OrvelError(Case c, std::int32_t status, std::string text)
    : case_(c),
      status_(status),
      text_(std::move(text)),
      description_(describe(case_, status_, text_)) {}

}  // namespace orvel
