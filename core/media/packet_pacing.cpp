#include "core/media/packet_pacing.hpp"

#include <algorithm>

namespace orvel::PacketPacing {

namespace {

// Exact products of a byte count and nanoseconds per second need more than 64 bits.
__extension__ typedef unsigned __int128 Wide;

}  // namespace

std::uint64_t offset(std::int64_t index, std::int64_t count, std::int64_t frameBytes,
                     std::int64_t bitsPerSecond) {
  if (index < 0 || index >= count || count < 1 || frameBytes < 1 || bitsPerSecond < 1) return 0;
  const Wide onWire = Wide(static_cast<std::uint64_t>(frameBytes)) * 8 * 1'000'000'000 /
                      static_cast<std::uint64_t>(bitsPerSecond);
  const Wide frameNanos = std::min(onWire, Wide(maximumFrameNanos));
  const auto group = static_cast<std::uint64_t>(index / burst);
  const auto groups = static_cast<std::uint64_t>((count - 1) / burst + 1);
  return static_cast<std::uint64_t>(frameNanos * group / groups);
}

}  // namespace orvel::PacketPacing
