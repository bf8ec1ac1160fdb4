#pragma once
// Count and nearest-rank median, 95th and 99th percentiles of millisecond samples.
#include <cstdint>
#include <span>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct LatencySummary {
  std::int64_t count = 0;
  double median = 0;
  double p95 = 0;
  double p99 = 0;

  LatencySummary() = default;
  // Negative and non-finite samples are left out.
  explicit LatencySummary(std::span<const double> samples);

  Json toJson() const;
  static LatencySummary fromJson(const Json& j);
  friend bool operator==(const LatencySummary&, const LatencySummary&) = default;
};

}  // namespace orvel
