#pragma once
// Which IPv4 addresses the host may listen on: loopback, the overlay range 100.64.0.0/10 and,
// when the user allows it, the private LAN ranges. Pure text rules; resolves nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::BindAddress {

using Octets = std::array<std::uint8_t, 4>;

// Strict dotted decimal: four parts 0-255 written exactly as the number prints.
std::optional<Octets> parse(std::string_view text);
bool isPrivateLAN(std::string_view text);
bool isAllowed(std::string_view text, bool allowLocalNetwork);

}  // namespace orvel::BindAddress
