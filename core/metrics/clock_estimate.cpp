#include "core/metrics/clock_estimate.hpp"

#include <cmath>

namespace orvel {

void ClockEstimate::update(std::uint64_t clientSent, std::uint64_t hostReceived,
                           std::uint64_t hostSent, std::uint64_t clientReceived) {
  if (clientReceived < clientSent || hostSent < hostReceived) return;
  const double elapsed = static_cast<double>(clientReceived - clientSent);
  const double hold = static_cast<double>(hostSent - hostReceived);
  if (hold > elapsed) return;
  const double rtt = (elapsed - hold) / 1'000'000.0;
  if (!(rtt < bestRoundTripMilliseconds)) return;
  bestRoundTripMilliseconds = rtt;
  hostMinusClientNanos = ((static_cast<double>(hostReceived) - static_cast<double>(clientSent)) +
                          (static_cast<double>(hostSent) - static_cast<double>(clientReceived))) /
                         2;
  uncertaintyMilliseconds = rtt / 2;
}

std::optional<double> ClockEstimate::ageMilliseconds(std::uint64_t hostTimestamp,
                                                     std::uint64_t clientNow) const {
  if (!std::isfinite(uncertaintyMilliseconds) || hostTimestamp == 0) return std::nullopt;
  const double age =
      (hostMinusClientNanos - static_cast<double>(hostTimestamp) + static_cast<double>(clientNow)) /
      1'000'000.0;
  if (age < 0) return std::nullopt;
  return age;
}

}  // namespace orvel
