#pragma once
// Puts fragmented frames back together on the receiving side. Plain value confined to the
// owner's queue (no locking).
//
// Unforgiving by design: at most four frames in progress and 8 MiB of announced frame sizes
// between them, 50 ms for a frame to complete, and never back to a frame at or below the
// newest one that completed or expired. Each frame in progress reserves one buffer of its
// announced size, so memory never exceeds those limits.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel {

class VideoReassembly {
 public:
  static constexpr std::size_t maximumUnits = 4;
  static constexpr std::size_t maximumAnnouncedBytes = 8'388'608;
  static constexpr std::uint64_t unitLifetimeNanos = 50'000'000;

  // Expires old frames first (even when the datagram is bad), then takes the fragment.
  // Returns the whole frame when this fragment completed it; nothing when the fragment was
  // absorbed, late, or over the limits. Throws OrvelError::invalidMessage for a malformed
  // fragment or one that contradicts the length or count of its frame in progress.
  std::optional<Bytes> add(ByteView datagram, std::uint64_t nowNanos);

  // From the first accepted fragment to completion, for the most recently completed frame.
  double lastAssemblyMS() const { return lastAssemblyMS_; }
  // High-water mark: fragments of this sequence or lower are dropped.
  std::uint64_t completed() const { return completed_; }
  std::size_t unitsInProgress() const { return units_.size(); }
  // Frame bytes held for the frames in progress (the sum of their announced sizes).
  std::size_t bufferedBytes() const;

 private:
  struct Unit {
    std::uint64_t started = 0;
    std::size_t size = 0;
    std::size_t count = 0;
    Bytes frame;                 // capacity `size`; fragments are copied straight to their place
    std::vector<bool> received;  // by fragment index
    std::size_t parts = 0;       // distinct indexes received
  };

  void expire(std::uint64_t nowNanos);

  std::map<std::uint64_t, Unit> units_;
  double lastAssemblyMS_ = 0;
  std::uint64_t completed_ = 0;
};

}  // namespace orvel
