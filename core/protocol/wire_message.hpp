#pragma once
// One message of the control connection: a kind and its payload bytes, framed as
// magic "OR", version 1, kind, 32-bit big-endian length, payload.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/protocol/message_kind.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/runtime/bytes.hpp"
#include "core/runtime/json_codec.hpp"

namespace orvel {

struct WireMessage {
  static constexpr std::size_t headerSize = 8;
  static constexpr std::size_t maximumPayload = 8'388'608;  // 8 MiB, inclusive
  static constexpr std::uint8_t magic0 = 0x4F;
  static constexpr std::uint8_t magic1 = 0x52;
  static constexpr std::uint8_t version = 1;

  MessageKind kind{};
  Bytes payload;

  WireMessage() = default;
  WireMessage(MessageKind k, Bytes p) : kind(k), payload(std::move(p)) {}

  // A structured payload; JsonError when the value cannot be encoded.
  template <class T>
  static WireMessage json(MessageKind k, const T& value) {
    return WireMessage(k, json::encode(value));
  }
  // JSON-decodes the payload as T; JsonError when it does not decode.
  template <json::JsonRecord T>
  T decode() const {
    return json::decode<T>(payload);
  }

  // The 8 header bytes; oversizedMessage when the payload is over the limit.
  std::array<std::uint8_t, headerSize> header() const;
  // Header followed by the payload; oversizedMessage when the payload is over the limit.
  Bytes encoded() const;

  friend bool operator==(const WireMessage&, const WireMessage&) = default;
};

}  // namespace orvel
