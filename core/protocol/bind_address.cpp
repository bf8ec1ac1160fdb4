#include "core/protocol/bind_address.hpp"

#include <charconv>
#include <string>

namespace orvel::BindAddress {

namespace {

bool isPrivate(const Octets& o) {
  return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

}  // namespace

std::optional<Octets> parse(std::string_view text) {
  Octets octets{};
  std::size_t part = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part == 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Printing the value back must give the same text: no sign, no leading zero, no spaces.
    if (error != std::errc() || end != piece.data() + piece.size() || value > 255 ||
        std::to_string(value) != piece)
      return std::nullopt;
    octets[part++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (part != 4) return std::nullopt;
  return octets;
}

bool isPrivateLAN(std::string_view text) {
  const auto octets = parse(text);
  return octets && isPrivate(*octets);
}

bool isAllowed(std::string_view text, bool allowLocalNetwork) {
  if (text == "127.0.0.1") return true;
  const auto octets = parse(text);
  if (!octets) return false;
  if ((*octets)[0] == 100) return (*octets)[1] >= 64 && (*octets)[1] <= 127;
  return allowLocalNetwork && isPrivate(*octets);
}

}  // namespace orvel::BindAddress
