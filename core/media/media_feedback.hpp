#pragma once
// The receiver's report on the video stream, the JSON payload of mediaFeedback. Plain value.
#include <optional>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct MediaFeedback {
  static constexpr double maximumMS = 10'000;

  std::optional<double> mediaRTTMS;  // median datagram round trip; left out of JSON when absent
  double lossFraction = 0;           // frames lost, 0 ... 1
  double decodeQueueMS = 0;          // time frames wait before decoding
  double assemblyMS = 0;             // reassembly time of the last frame

  MediaFeedback() = default;
  MediaFeedback(double loss, double decodeQueue, double assembly)
      : lossFraction(loss), decodeQueueMS(decodeQueue), assemblyMS(assembly) {}

  // Every time finite and within 0 ... 10,000 ms, the loss finite and within 0 ... 1.
  bool isValid() const;

  Json toJson() const;
  // Needs the three required keys; out-of-range values decode and fail isValid instead.
  static MediaFeedback fromJson(const Json& j);
  friend bool operator==(const MediaFeedback&, const MediaFeedback&) = default;
};

}  // namespace orvel
