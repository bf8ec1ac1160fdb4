#pragma once
// The client's estimate of the host clock's offset, from ping/pong exchanges, keeping only
// the exchange with the smallest round trip. A plain value; not thread-safe.
#include <cstdint>
#include <limits>
#include <optional>

namespace orvel {

struct ClockEstimate {
  double hostMinusClientNanos = 0;
  double uncertaintyMilliseconds = std::numeric_limits<double>::infinity();
  double bestRoundTripMilliseconds = std::numeric_limits<double>::infinity();

  void update(std::uint64_t clientSent, std::uint64_t hostReceived, std::uint64_t hostSent,
              std::uint64_t clientReceived);
  // Age of a host timestamp on the client's clock; nothing before the first exchange, for a
  // zero timestamp, or when the result would be negative.
  std::optional<double> ageMilliseconds(std::uint64_t hostTimestamp, std::uint64_t clientNow) const;
};

}  // namespace orvel
