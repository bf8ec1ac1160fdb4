#include "core/codec/frame_change.hpp"

#include <atomic>

namespace orvel {

std::uint64_t newCaptureStreamId() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace orvel
