#include "apps/client/client_statistics.hpp"

#include <algorithm>
#include <cstdio>

namespace orvel {

std::optional<double> ClientStatistics::percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return std::nullopt;
  const auto index = std::min(
      values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(index);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

std::optional<double> ClientStatistics::ageP50() const {
  return percentile(agesMilliseconds, 0.5);
}

std::optional<double> ClientStatistics::ageP95() const {
  return percentile(agesMilliseconds, 0.95);
}

void ClientStatistics::add(const ClientStatistics& later) {
  seconds += later.seconds;
  decodedFrames += later.decodedFrames;
  videoBytes += later.videoBytes;
  agesMilliseconds.insert(agesMilliseconds.end(), later.agesMilliseconds.begin(),
                          later.agesMilliseconds.end());
  if (later.roundTripMilliseconds) roundTripMilliseconds = later.roundTripMilliseconds;
  keyframeRequests += later.keyframeRequests;
  decodeErrors += later.decodeErrors;
  datagramVideo = datagramVideo || later.datagramVideo;
  if (later.lossFraction) lossFraction = later.lossFraction;
  lostFrames += later.lostFrames;
  lateFrames += later.lateFrames;
  glassMilliseconds.insert(glassMilliseconds.end(), later.glassMilliseconds.begin(),
                           later.glassMilliseconds.end());
  stampsRejected += later.stampsRejected;
  intervals += later.intervals;
  datagramIntervals += later.datagramIntervals;
}

std::string ClientStatistics::line() const {
  const double span = seconds > 0 ? seconds : 1;
  char text[384];
  const auto quantiles = [&](const std::vector<double>& values) {
    const auto p50 = percentile(values, 0.5);
    if (!p50) return std::string("-");
    std::snprintf(text, sizeof text, "%.1f ms p95 %.1f ms", *p50, *percentile(values, 0.95));
    return std::string(text);
  };
  const std::string age = quantiles(agesMilliseconds);
  std::string glass;
  if (!glassMilliseconds.empty() || stampsRejected > 0) {
    glass = " · g2g p50 " + quantiles(glassMilliseconds);
    std::snprintf(text, sizeof text, " (%lld stamps rejected)",
                  static_cast<long long>(stampsRejected));
    glass += text;
  }
  std::string rtt = "-";
  if (roundTripMilliseconds) {
    std::snprintf(text, sizeof text, "%.2f ms", *roundTripMilliseconds);
    rtt = text;
  }
  std::string route;
  if (datagramIntervals > 0) {
    std::snprintf(text, sizeof text, " · datagrams %lld/%lld",
                  static_cast<long long>(datagramIntervals), static_cast<long long>(intervals));
    route = text;
  }
  std::snprintf(text, sizeof text,
                "fps %.1f · %.2f Mbit/s · age p50 %s%s · rtt %s · keyframe requests %lld · decode "
                "errors %lld · lost %lld late %lld%s",
                static_cast<double>(decodedFrames) / span,
                static_cast<double>(videoBytes) * 8 / 1e6 / span, age.c_str(), glass.c_str(),
                rtt.c_str(), static_cast<long long>(keyframeRequests),
                static_cast<long long>(decodeErrors), static_cast<long long>(lostFrames),
                static_cast<long long>(lateFrames), route.c_str());
  return text;
}

}  // namespace orvel
