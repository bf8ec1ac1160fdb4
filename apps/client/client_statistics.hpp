#pragma once
// One interval's worth of what the client saw: decoded frames, received video bytes, the age of
// each decoded frame on the client's clock (capture to decoded), and the last round trip.
// A plain value; not thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct ClientStatistics {
  double seconds = 0;  // length of the interval
  std::int64_t decodedFrames = 0;
  std::int64_t videoBytes = 0;
  std::vector<double> agesMilliseconds;         // one per decoded frame with a clock estimate
  std::optional<double> roundTripMilliseconds;  // of the last ping answered
  std::int64_t keyframeRequests = 0;
  std::int64_t decodeErrors = 0;
  bool datagramVideo = false;          // frames came over the datagram path
  std::optional<double> lossFraction;  // frames lost on the datagram path, 0 ... 1
  // Frames the host numbered that never arrived, and frames that arrived after a later one.
  std::int64_t lostFrames = 0;
  std::int64_t lateFrames = 0;
  // Glass to glass: from the drawing time a frame stamp shows to the decoded picture, one per
  // stamp read; stamps looked for and not read.
  std::vector<double> glassMilliseconds;
  std::int64_t stampsRejected = 0;
  // The ticks this covers and those of them with datagram video.
  std::int64_t intervals = 0;
  std::int64_t datagramIntervals = 0;

  // The median age and the 95th percentile (the age at index fraction × count of the sorted
  // ages); nothing when no frame had one.
  std::optional<double> ageP50() const;
  // The value at index fraction × count of the sorted values; nothing for no values.
  static std::optional<double> percentile(std::vector<double> values, double fraction);
  std::optional<double> ageP95() const;
  // Extends this interval by a later one that follows it directly.
  void add(const ClientStatistics& later);
  // "fps 59.9 · 12.30 Mbit/s · age p50 8.1 ms p95 9.4 ms · rtt 0.40 ms · ..." over the interval;
  // the glass-to-glass part only where stamps were looked for, the route part
  // ("datagrams 7/8") only where datagram video came.
  std::string line() const;
};

}  // namespace orvel
