#pragma once
// Big-endian integers in byte buffers, for the binary payloads and the frame header.
#include <concepts>
#include <cstddef>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel {

template <std::unsigned_integral T>
void appendBigEndian(Bytes& out, T value) {
  for (std::size_t i = sizeof(T); i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <std::unsigned_integral T>
void writeBigEndian(std::uint8_t* out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
}

// Reads sizeof(T) bytes at offset; a read past the end is an invalidMessage.
template <std::unsigned_integral T>
T readBigEndian(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
    throw OrvelError::invalidMessage();
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value = static_cast<T>((value << 8) | bytes[offset + i]);
  return value;
}

}  // namespace orvel
