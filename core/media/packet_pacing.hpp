#pragma once
// When each datagram of one frame may leave: bursts of four spread over the frame's time on
// the wire at the current bit rate, never more than 16 ms. Stateless.
#include <cstdint>

namespace orvel::PacketPacing {

inline constexpr std::uint64_t maximumFrameNanos = 16'000'000;
inline constexpr std::int64_t burst = 4;

// Nanoseconds after the frame's send start at which datagram `index` of `count` may go, for a
// frame of frameBytes at bitsPerSecond. 0 for any argument out of range (negative index, index
// not below count, no bytes, no rate).
std::uint64_t offset(std::int64_t index, std::int64_t count, std::int64_t frameBytes,
                     std::int64_t bitsPerSecond);

}  // namespace orvel::PacketPacing
