#pragma once
// The input of the session harnesses: repeated records of a kind byte, a 16-bit big-endian
// length and that many payload bytes (cut short at the end of the input). The kind byte also
// gives how long to let time pass after the message.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/protocol/wire_message.hpp"

namespace orvel {

struct MessageRecord {
  WireMessage message;
  std::uint8_t pause;  // in the harness's own unit of time
};

// Calls each(record) for every record in order while it returns true.
template <class Each>
void forEachMessageRecord(const std::uint8_t* data, std::size_t size, Each each) {
  std::size_t at = 0;
  while (at + 3 <= size) {
    const auto kind = static_cast<MessageKind>(1 + data[at] % 18);
    const std::size_t length =
        std::min<std::size_t>((data[at + 1] << 8) | data[at + 2], size - at - 3);
    MessageRecord record{WireMessage(kind, Bytes(data + at + 3, data + at + 3 + length)), data[at]};
    at += 3 + length;
    if (!each(std::move(record))) return;
  }
}

}  // namespace orvel
