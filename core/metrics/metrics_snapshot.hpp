#pragma once
// An independent copy of the metrics at one moment, every series reduced to a summary.
#include <cstdint>
#include <map>
#include <string>

#include "core/metrics/latency_summary.hpp"

namespace orvel {

struct MetricsSnapshot {
  std::uint64_t timestampNanos = 0;
  std::map<std::string, std::uint64_t> counters;
  std::map<std::string, LatencySummary> milliseconds;

  Json toJson() const;
  static MetricsSnapshot fromJson(const Json& j);
  friend bool operator==(const MetricsSnapshot&, const MetricsSnapshot&) = default;
};

}  // namespace orvel
