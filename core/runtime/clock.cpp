#include "core/runtime/clock.hpp"

#include <ctime>

namespace orvel {

std::uint64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::shared_ptr<SystemClock> SystemClock::shared() {
  static const auto instance = std::make_shared<SystemClock>();
  return instance;
}

}  // namespace orvel
