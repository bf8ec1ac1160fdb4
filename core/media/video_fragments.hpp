#pragma once
// Cuts one encoded frame into numbered datagrams of at most 1,000 payload bytes. Stateless.
//
// Datagram layout (big-endian): sequence u64, index u16, count u16, frame length u32, payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel::VideoFragments {

inline constexpr std::size_t headerSize = 16;
inline constexpr std::size_t payloadLimit = 1'000;
inline constexpr std::size_t maximumFrame = 8'388'608;  // 8 MiB, inclusive
inline constexpr std::size_t minimumDatagram = headerSize + 1;
inline constexpr std::size_t maximumDatagram = headerSize + payloadLimit;

// ceil(length / 1,000): the fragment count of a frame of that many bytes.
constexpr std::size_t countFor(std::size_t length) {
  return (length + payloadLimit - 1) / payloadLimit;
}

// The datagrams of one frame in order, stored back to back in one buffer. Plain value.
// Reusing one for every frame (fragment(frame, sequence, into)) avoids allocating per frame.
class Datagrams {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  ByteView operator[](std::size_t index) const;
  // Total bytes over all datagrams, headers included.
  std::size_t totalBytes() const { return storage_.size(); }

 private:
  friend void fragment(ByteView frame, std::uint64_t sequence, Datagrams& into);

  Bytes storage_;
  std::vector<std::size_t> ends_;  // end offset of each datagram in storage_
};

// Throws OrvelError: oversizedMessage for an empty frame or one over maximumFrame;
// invalidMessage for sequence 0, which no receiver accepts.
Datagrams fragment(ByteView frame, std::uint64_t sequence);
// The same into an existing list, replacing its contents and keeping its capacity. On failure
// `into` is left unchanged.
void fragment(ByteView frame, std::uint64_t sequence, Datagrams& into);

}  // namespace orvel::VideoFragments
