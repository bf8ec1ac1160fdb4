#pragma once
// Strict standard Base64 with padding: no whitespace, no missing padding, no URL alphabet.
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/bytes.hpp"

namespace orvel::base64 {

std::string encode(ByteView bytes);
// Nothing unless text is canonical Base64 (length a multiple of 4, padding only at the end,
// unused trailing bits zero).
std::optional<Bytes> decode(std::string_view text);

}  // namespace orvel::base64
