#include "core/runtime/stream_allocator.hpp"

#include <malloc.h>

namespace orvel {

namespace {
// glibc's largest mmap threshold on 64-bit; frames above it are rare enough to map each time.
constexpr int mmapThreshold = 32 * 1024 * 1024;
constexpr int streamingTrimThreshold = 64 * 1024 * 1024;
constexpr int idleTrimThreshold = 128 * 1024;  // glibc's default
}  // namespace

bool keepFrameBuffersMapped() {
  // Setting either one also stops glibc from moving the thresholds on its own.
  const bool mmapSet = mallopt(M_MMAP_THRESHOLD, mmapThreshold) == 1;
  const bool trimSet = mallopt(M_TRIM_THRESHOLD, streamingTrimThreshold) == 1;
  return mmapSet && trimSet;
}

void stopKeepingFrameBuffers() {
  mallopt(M_TRIM_THRESHOLD, idleTrimThreshold);
}

void returnFreeMemory() {
  malloc_trim(0);
}

}  // namespace orvel
