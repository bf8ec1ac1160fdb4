#pragma once
// Version 4 UUIDs: written as canonical upper-case text, read in either case.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Random bits from OpenSSL's secure generator.
  static Uuid random();
  // Nothing unless text is the 36-character 8-4-4-4-12 hexadecimal form.
  static std::optional<Uuid> parse(std::string_view text);
  std::string text() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace orvel
