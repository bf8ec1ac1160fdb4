#include "core/metrics/metrics_snapshot.hpp"

namespace orvel {

Json MetricsSnapshot::toJson() const {
  Json j = Json::object();
  json::put(j, "timestampNanos", timestampNanos);
  Json c = Json::object();
  for (const auto& [name, count] : counters) c[name] = count;
  Json m = Json::object();
  for (const auto& [name, summary] : milliseconds) m[name] = summary.toJson();
  j["counters"] = std::move(c);
  j["milliseconds"] = std::move(m);
  return j;
}

MetricsSnapshot MetricsSnapshot::fromJson(const Json& j) {
  MetricsSnapshot s;
  s.timestampNanos = json::required<std::uint64_t>(j, "timestampNanos");
  const auto* counters = json::find(j, "counters");
  const auto* milliseconds = json::find(j, "milliseconds");
  if (!counters || !counters->is_object() || !milliseconds || !milliseconds->is_object())
    throw JsonError("\"counters\" and \"milliseconds\" must be objects");
  for (const auto& [name, value] : counters->items())
    s.counters[name] = json::Field<std::uint64_t>::read(value, name);
  for (const auto& [name, value] : milliseconds->items())
    s.milliseconds[name] = json::Field<LatencySummary>::read(value, name);
  return s;
}

}  // namespace orvel
