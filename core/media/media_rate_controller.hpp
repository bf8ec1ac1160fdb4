#pragma once
// Additive-increase, multiplicative-decrease bit rate driven by MediaFeedback. Plain value
// owned by one queue (no locking).
#include <cstdint>

#include "core/media/media_feedback.hpp"

namespace orvel {

class MediaRateController {
 public:
  static constexpr std::int64_t initialBitrate = 12'000'000;
  static constexpr std::int64_t maximumBitrate = 12'000'000;
  static constexpr std::int64_t floorBitrate = 2'000'000;

  explicit MediaRateController(std::int64_t startBitrate = initialBitrate)
      : bitrate_(startBitrate) {}

  // The new bit rate. Congestion (loss over 1 %, more than one frame interval queued for
  // decoding, or assembly over 30 ms) cuts it by a fifth, to no less than 2 Mbit/s; three clean
  // reports in a row add 0.5 Mbit/s up to 12 Mbit/s. Invalid feedback changes nothing.
  std::int64_t update(const MediaFeedback& feedback, std::int64_t frameRate);

  std::int64_t bitrate() const { return bitrate_; }
  int healthy() const { return healthy_; }

 private:
  std::int64_t bitrate_ = initialBitrate;
  int healthy_ = 0;
};

}  // namespace orvel
