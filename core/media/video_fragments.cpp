#include "core/media/video_fragments.hpp"

#include <algorithm>
#include <array>

#include "core/protocol/big_endian.hpp"

namespace orvel::VideoFragments {

ByteView Datagrams::operator[](std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends_.at(index - 1);
  return ByteView(storage_).subspan(begin, ends_.at(index) - begin);
}

Datagrams fragment(ByteView frame, std::uint64_t sequence) {
  Datagrams out;
  fragment(frame, sequence, out);
  return out;
}

void fragment(ByteView frame, std::uint64_t sequence, Datagrams& into) {
  if (frame.empty() || frame.size() > maximumFrame) throw OrvelError::oversizedMessage();
  if (sequence == 0) throw OrvelError::invalidMessage();

  const std::size_t count = countFor(frame.size());
  into.storage_.clear();
  into.ends_.clear();
  // Appending into reserved space copies each payload byte once and never zero-fills.
  into.storage_.reserve(count * headerSize + frame.size());
  into.ends_.reserve(count);
  std::array<std::uint8_t, headerSize> header{};
  writeBigEndian(header.data(), sequence);
  writeBigEndian(header.data() + 10, static_cast<std::uint16_t>(count));
  writeBigEndian(header.data() + 12, static_cast<std::uint32_t>(frame.size()));
  for (std::size_t index = 0; index < count; ++index) {
    writeBigEndian(header.data() + 8, static_cast<std::uint16_t>(index));
    const auto from = frame.begin() + static_cast<std::ptrdiff_t>(index * payloadLimit);
    const auto to = frame.begin() +
                    static_cast<std::ptrdiff_t>(std::min(frame.size(), (index + 1) * payloadLimit));
    into.storage_.insert(into.storage_.end(), header.begin(), header.end());
    into.storage_.insert(into.storage_.end(), from, to);
    into.ends_.push_back(into.storage_.size());
  }
}

}  // namespace orvel::VideoFragments
