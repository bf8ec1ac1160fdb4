#pragma once
// Caps the frames and bytes a decoder holds at once: each frame reserves before decoding and
// releases exactly what it reserved afterwards. Thread-safe: one mutex, never held while
// calling out.
#include <cstdint>
#include <mutex>

namespace orvel {

class DecodeBudget {
 public:
  // Throws std::invalid_argument when either limit is below 1.
  DecodeBudget(std::int64_t frameLimit, std::int64_t byteLimit);

  // Takes one frame of `bytes` when it fits; false (and nothing taken) otherwise or for bytes < 1.
  bool reserve(std::int64_t bytes);
  // Gives back one frame of `bytes`. A release that no reservation can account for (bytes < 1,
  // no frame held, more bytes than held) is refused: false, and nothing changes.
  bool release(std::int64_t bytes);

  std::int64_t framesInUse() const;
  std::int64_t bytesInUse() const;

 private:
  const std::int64_t frameLimit_;
  const std::int64_t byteLimit_;
  mutable std::mutex mutex_;
  std::int64_t frames_ = 0;
  std::int64_t bytes_ = 0;
};

}  // namespace orvel
