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
// text with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view text);
// ISO 8859-1 text as UTF-8.
std::string utf8FromLatin1(std::string_view text);

}  // namespace orvel
