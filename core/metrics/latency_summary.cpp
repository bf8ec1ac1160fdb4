#include "core/metrics/latency_summary.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel {

LatencySummary::LatencySummary(std::span<const double> samples) {
  std::vector<double> kept;
  kept.reserve(samples.size());
  for (double s : samples)
    if (std::isfinite(s) && s >= 0) kept.push_back(s);
  std::sort(kept.begin(), kept.end());
  count = static_cast<std::int64_t>(kept.size());
  const auto rank = [&](double p) {
    if (kept.empty()) return 0.0;
    const double index = std::ceil(p * static_cast<double>(kept.size())) - 1;
    return kept[static_cast<std::size_t>(std::max(0.0, index))];
  };
  median = rank(0.5);
  p95 = rank(0.95);
  p99 = rank(0.99);
}

Json LatencySummary::toJson() const {
  Json j = Json::object();
  json::put(j, "count", count);
  json::put(j, "median", median);
  json::put(j, "p95", p95);
  json::put(j, "p99", p99);
  return j;
}

LatencySummary LatencySummary::fromJson(const Json& j) {
  LatencySummary s;
  s.count = json::required<std::int64_t>(j, "count");
  s.median = json::required<double>(j, "median");
  s.p95 = json::required<double>(j, "p95");
  s.p99 = json::required<double>(j, "p99");
  return s;
}

}  // namespace orvel
