// glibc's own allocator, which the sanitizer builds replace: this binary is built without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "core/runtime/stream_allocator.hpp"

namespace orvel {
namespace {

constexpr std::size_t megabyte = 1024 * 1024;

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Threads like a session's capture, encoder and network threads: each holds a few frames, frees
// some while the stream runs and the rest as it ends. What they freed must not stay with the
// idle process.
TEST(HeapReturn, FramesFreedByASessionsThreadsGoBackToTheKernel) {
  ASSERT_TRUE(keepFrameBuffersMapped());
  const std::size_t before = residentBytes();

  constexpr int threadCount = 4;
  constexpr int framesEach = 8;
  constexpr std::size_t frameBytes = 2 * megabyte;
  // All hold their frames at once, so that each thread gets a heap of its own.
  std::latch allHolding(threadCount + 1);
  std::latch ended(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<std::uint8_t[]>> frames;
      for (int i = 0; i < framesEach; ++i) {
        frames.emplace_back(new std::uint8_t[frameBytes]);
        std::memset(frames.back().get(), i + 1, frameBytes);
      }
      frames.resize(framesEach / 2);  // the newest frames go while the stream runs
      allHolding.arrive_and_wait();
      ended.wait();
    });
  allHolding.arrive_and_wait();
  const std::size_t used = residentBytes() - before;
  ASSERT_GT(used, threadCount * framesEach * frameBytes / 2) << "the frames were never resident";

  stopKeepingFrameBuffers();
  ended.count_down();
  for (auto& thread : threads) thread.join();
  returnFreeMemory();
  EXPECT_LT(residentBytes() - before, 8 * megabyte);
}

}  // namespace
}  // namespace orvel
