#include "core/media/datagram_reception.hpp"

#include "core/protocol/big_endian.hpp"
#include "core/protocol/orvel_error.hpp"

namespace orvel {

DatagramReception::Result DatagramReception::add(ByteView fragment, std::uint64_t nowNanos) {
  Result result;
  try {
    result.frame = assembly_.add(fragment, nowNanos);
  } catch (const OrvelError&) {
    result.fault = true;
    return result;
  }
  if (!result.frame) return result;
  if (result.frame->size() < minimumFrame) {
    result.frame.reset();
    result.fault = true;
    return result;
  }
  const auto sequence = readBigEndian<std::uint64_t>(*result.frame, 0);
  if (previousSequence_ != 0 && sequence > previousSequence_ + 1)
    missingFrames_ += sequence - previousSequence_ - 1;
  previousSequence_ = sequence;
  ++receivedFrames_;
  return result;
}

MediaFeedback DatagramReception::feedback(double decodeQueueMS, std::optional<double> medianRttMS) {
  MediaFeedback feedback;
  feedback.mediaRTTMS = medianRttMS;
  const double total = static_cast<double>(receivedFrames_) + static_cast<double>(missingFrames_);
  feedback.lossFraction = total > 0 ? static_cast<double>(missingFrames_) / total : 0;
  feedback.decodeQueueMS = decodeQueueMS;
  feedback.assemblyMS = assembly_.lastAssemblyMS();
  receivedFrames_ = 0;
  missingFrames_ = 0;
  return feedback;
}

}  // namespace orvel
