#pragma once
// One frame going out as datagrams: fragments it and answers, for `now`, whether the next
// datagram may leave or when it may. Owns no timer and no socket; the owner sends and waits.
// Confined to its owner's queue.
#include <cstddef>
#include <cstdint>

#include "core/media/video_fragments.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel {

class DatagramFrameSender {
 public:
  // Unpaced ("--unpaced-datagrams"): every datagram of a frame may leave at once.
  explicit DatagramFrameSender(bool paced) : paced_(paced) {}

  // True from start until finish: only one frame is ever in flight.
  bool busy() const { return busy_; }

  // Fragments the frame and starts it at nowNanos; false (and not busy) when it cannot be
  // fragmented.
  bool start(ByteView frame, std::uint64_t sequence, std::uint64_t nowNanos);

  struct Next {
    enum class Kind { send, wait, done } kind;
    ByteView datagram;         // send
    std::uint64_t untilNanos;  // wait
  };
  // What to do at nowNanos with the pacing bit rate: send the next datagram, wait until the
  // start of its burst, or nothing more (the frame is out).
  Next next(std::uint64_t nowNanos, std::int64_t bitsPerSecond) const;
  // The datagram that next() offered has gone.
  void sent() { ++index_; }
  void finish() { busy_ = false; }

  std::size_t index() const { return index_; }
  std::size_t count() const { return datagrams_.size(); }

 private:
  bool paced_;
  bool busy_ = false;
  VideoFragments::Datagrams datagrams_;
  std::size_t index_ = 0;
  std::uint64_t startNanos_ = 0;
  std::int64_t frameBytes_ = 0;
};

}  // namespace orvel
