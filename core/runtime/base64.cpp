#include "core/runtime/base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace orvel::base64 {

namespace {

// A table rather than a chain of comparisons: on arbitrary data the branches mispredict, and
// this check runs over every byte of every file chunk.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

int valueOf(char c) {
  return kValues[static_cast<unsigned char>(c)];
}

}  // namespace

std::string encode(ByteView bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<Bytes> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // EVP_DecodeBlock skips whitespace and ignores padding rules, so check the text first.
  int invalid = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) invalid |= valueOf(text[i]);
  if (invalid < 0) return std::nullopt;
  // The bits that padding leaves unused must be zero, or two texts would decode alike.
  const int last = valueOf(text[text.size() - padding - 1]);
  if ((padding == 1 && (last & 0x3) != 0) || (padding == 2 && (last & 0xF) != 0))
    return std::nullopt;

  Bytes out(text.size() / 4 * 3);
  const int written =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace orvel::base64
