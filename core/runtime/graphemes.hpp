#pragma once
// Cutting text by user-perceived characters (extended grapheme clusters, via utf8proc).
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel {

// The first `count` grapheme clusters of text. A byte that is not valid UTF-8 counts as one
// character of its own, so the cut never splits a valid sequence.
std::string prefixGraphemes(std::string_view text, std::size_t count);
std::size_t graphemeCount(std::string_view text);
bool isValidUtf8(std::string_view text);

}  // namespace orvel
