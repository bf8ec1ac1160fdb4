#include "core/media/media_rate_controller.hpp"

#include <algorithm>

namespace orvel {

std::int64_t MediaRateController::update(const MediaFeedback& feedback, std::int64_t frameRate) {
  if (!feedback.isValid()) return bitrate_;
  const double frameIntervalMS =
      1'000.0 / static_cast<double>(std::max<std::int64_t>(frameRate, 1));
  const bool congested = feedback.lossFraction > 0.01 || feedback.decodeQueueMS > frameIntervalMS ||
                         feedback.assemblyMS > 30;
  if (congested) {
    // Below 2.5 Mbit/s a fifth off would undershoot the floor: go straight to it.
    bitrate_ = bitrate_ < 2'500'000 ? floorBitrate : bitrate_ * 4 / 5;
    healthy_ = 0;
  } else if (++healthy_ == 3) {
    bitrate_ = std::min(bitrate_ + 500'000, maximumBitrate);
    healthy_ = 0;
  }
  return bitrate_;
}

}  // namespace orvel
