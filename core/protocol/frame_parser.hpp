#pragma once
// Turns received byte chunks back into WireMessages. Owned by one channel; not thread-safe.
// Any failure is fatal for the connection: the parser must not be used after it throws.
//
// Memory: at most one incomplete frame is held. Its payload is gathered straight into the
// message's own buffer, so every payload byte is copied exactly once.
#include <array>
#include <cstddef>
#include <vector>

#include "core/protocol/wire_message.hpp"

namespace orvel {

class FrameParser {
 public:
  static constexpr std::size_t maximumChunk = WireMessage::maximumPayload + WireMessage::headerSize;

  // Complete messages in arrival order. Throws OrvelError: oversizedMessage for a chunk over
  // maximumChunk (nothing buffered) or a length over the limit; invalidMessage for a bad header.
  std::vector<WireMessage> append(ByteView chunk);

  // Bytes received but not yet returned as part of a message.
  std::size_t bufferedBytes() const { return headerFill_ + payload_.size(); }

 private:
  void startFrame();

  std::array<std::uint8_t, WireMessage::headerSize> header_{};
  std::size_t headerFill_ = 0;
  MessageKind kind_{};
  std::size_t length_ = 0;
  Bytes payload_;
};

}  // namespace orvel
