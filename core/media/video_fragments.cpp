#include "core/media/video_fragments.hpp"

#include <algorithm>
#include <cstring>

#include "core/protocol/big_endian.hpp"

namespace orvel::VideoFragments {

ByteView Datagrams::operator[](std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends_.at(index - 1);
  return ByteView(storage_).subspan(begin, ends_.at(index) - begin);
}

Datagrams fragment(ByteView frame, std::uint64_t sequence) {
  if (frame.empty() || frame.size() > maximumFrame) throw OrvelError::oversizedMessage();
  if (sequence == 0) throw OrvelError::invalidMessage();

  const std::size_t count = countFor(frame.size());
  Datagrams out;
  // One allocation for the whole frame: the payload bytes are copied exactly once.
  out.storage_.resize(count * headerSize + frame.size());
  out.ends_.reserve(count);
  std::uint8_t* at = out.storage_.data();
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t from = index * payloadLimit;
    const std::size_t length = std::min(payloadLimit, frame.size() - from);
    writeBigEndian(at, sequence);
    writeBigEndian(at + 8, static_cast<std::uint16_t>(index));
    writeBigEndian(at + 10, static_cast<std::uint16_t>(count));
    writeBigEndian(at + 12, static_cast<std::uint32_t>(frame.size()));
    std::memcpy(at + headerSize, frame.data() + from, length);
    at += headerSize + length;
    out.ends_.push_back(static_cast<std::size_t>(at - out.storage_.data()));
  }
  return out;
}

}  // namespace orvel::VideoFragments
