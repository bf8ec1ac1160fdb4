#pragma once
// Monotonic time in nanoseconds. Logic takes a Clock; tests pass a ManualClock.
// Thread-safe: both clocks may be read from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace orvel {

using Nanos = std::chrono::nanoseconds;

// Uptime in nanoseconds from CLOCK_MONOTONIC: never goes backwards, never wall-clock time.
std::uint64_t monotonicNanos();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t monotonicNanos() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t monotonicNanos() const override { return orvel::monotonicNanos(); }
  static std::shared_ptr<SystemClock> shared();
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t startNanos = 1'000'000'000) : now_(startNanos) {}
  std::uint64_t monotonicNanos() const override { return now_.load(); }
  void set(std::uint64_t nanos) { now_.store(nanos); }
  void advance(Nanos delta) { now_.fetch_add(static_cast<std::uint64_t>(delta.count())); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace orvel
