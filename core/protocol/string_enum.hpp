#pragma once
// Enumerations that travel as their exact value strings.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/json_codec.hpp"

namespace orvel {

template <class E, std::size_t N>
struct StringEnum {
  std::array<std::string_view, N> texts;  // indexed by the enumerator's value

  std::string_view text(E value) const { return texts[static_cast<std::size_t>(value)]; }
  std::optional<E> parse(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i)
      if (texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
  }
  E read(const Json& object, std::string_view key) const {
    const auto value = parse(json::required<std::string>(object, key));
    if (!value) throw json::fieldError(key, "has an unknown value");
    return *value;
  }
};

}  // namespace orvel
