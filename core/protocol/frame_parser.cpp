#include "core/protocol/frame_parser.hpp"

#include <algorithm>

#include "core/protocol/big_endian.hpp"

namespace orvel {

std::vector<WireMessage> FrameParser::append(ByteView chunk) {
  if (chunk.size() > maximumChunk) throw OrvelError::oversizedMessage();
  std::vector<WireMessage> messages;
  std::size_t at = 0;
  while (at < chunk.size()) {
    if (headerFill_ < header_.size()) {
      const std::size_t take = std::min(header_.size() - headerFill_, chunk.size() - at);
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), take,
                  header_.begin() + headerFill_);
      headerFill_ += take;
      at += take;
      if (headerFill_ < header_.size()) break;
      startFrame();
    }
    const std::size_t take = std::min(length_ - payload_.size(), chunk.size() - at);
    payload_.insert(payload_.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                    chunk.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (payload_.size() == length_) {
      messages.emplace_back(kind_, std::move(payload_));
      payload_ = Bytes();
      headerFill_ = 0;
    }
  }
  return messages;
}

void FrameParser::startFrame() {
  const auto kind = messageKindFromByte(header_[3]);
  if (header_[0] != WireMessage::magic0 || header_[1] != WireMessage::magic1 ||
      header_[2] != WireMessage::version || !kind)
    throw OrvelError::invalidMessage();
  const std::uint32_t length = readBigEndian<std::uint32_t>(header_, 4);
  if (length > WireMessage::maximumPayload) throw OrvelError::oversizedMessage();
  kind_ = *kind;
  length_ = length;
  payload_ = Bytes();
  // The payload is announced; reserving it keeps the single copy free of regrowth. The
  // announced size is capped above, so one connection holds at most one frame's worth.
  payload_.reserve(length_);
}

}  // namespace orvel
