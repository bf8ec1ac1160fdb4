#include "core/media/datagram_frame_sender.hpp"

#include "core/media/packet_pacing.hpp"
#include "core/protocol/orvel_error.hpp"

namespace orvel {

bool DatagramFrameSender::start(ByteView frame, std::uint64_t sequence, std::uint64_t nowNanos) {
  if (busy_) return false;
  try {
    VideoFragments::fragment(frame, sequence, datagrams_);
  } catch (const OrvelError&) {
    return false;
  }
  busy_ = true;
  index_ = 0;
  startNanos_ = nowNanos;
  frameBytes_ = static_cast<std::int64_t>(frame.size());
  return true;
}

DatagramFrameSender::Next DatagramFrameSender::next(std::uint64_t nowNanos,
                                                    std::int64_t bitsPerSecond) const {
  const std::size_t total = datagrams_.size();
  if (!busy_ || index_ >= total) return {Next::Kind::done, {}, 0};
  const std::uint64_t offset =
      paced_ ? PacketPacing::offset(static_cast<std::int64_t>(index_),
                                    static_cast<std::int64_t>(total), frameBytes_, bitsPerSecond)
             : 0;
  const std::uint64_t deadline = startNanos_ + offset;
  // Only the first datagram of a burst waits; the rest of the burst follows it at once.
  if (index_ % PacketPacing::burst == 0 && deadline > nowNanos)
    return {Next::Kind::wait, {}, deadline};
  return {Next::Kind::send, datagrams_[index_], 0};
}

}  // namespace orvel
