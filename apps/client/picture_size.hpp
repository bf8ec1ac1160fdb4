#pragma once
// The "WIDTHxHEIGHT" text of the clients' --size option. Stateless.
#include <optional>
#include <string>
#include <utility>

namespace orvel {

// Both numbers positive; nothing for any other text.
std::optional<std::pair<int, int>> parsePictureSize(const std::string& text);

}  // namespace orvel
