#include "apps/client/client_statistics.hpp"

#include <algorithm>
#include <cstdio>

namespace orvel {

std::optional<double> ClientStatistics::ageP50() const {
  if (agesMilliseconds.empty()) return std::nullopt;
  std::vector<double> sorted = agesMilliseconds;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

std::string ClientStatistics::line() const {
  const double span = seconds > 0 ? seconds : 1;
  char text[256];
  std::string age = "-";
  std::string rtt = "-";
  if (const auto p50 = ageP50()) {
    std::snprintf(text, sizeof text, "%.1f ms", *p50);
    age = text;
  }
  if (roundTripMilliseconds) {
    std::snprintf(text, sizeof text, "%.2f ms", *roundTripMilliseconds);
    rtt = text;
  }
  std::snprintf(text, sizeof text,
                "fps %.1f · %.2f Mbit/s · age p50 %s · rtt %s · keyframe requests %lld%s",
                static_cast<double>(decodedFrames) / span,
                static_cast<double>(videoBytes) * 8 / 1e6 / span, age.c_str(), rtt.c_str(),
                static_cast<long long>(keyframeRequests), datagramVideo ? " · datagrams" : "");
  return text;
}

}  // namespace orvel
