#include "core/media/decode_budget.hpp"

#include <stdexcept>

namespace orvel {

namespace {

std::int64_t checkedLimit(std::int64_t limit) {
  if (limit < 1) throw std::invalid_argument("DecodeBudget limits must be at least 1");
  return limit;
}

}  // namespace

DecodeBudget::DecodeBudget(std::int64_t frameLimit, std::int64_t byteLimit)
    : frameLimit_(checkedLimit(frameLimit)), byteLimit_(checkedLimit(byteLimit)) {}

bool DecodeBudget::reserve(std::int64_t bytes) {
  const std::lock_guard lock(mutex_);
  if (bytes < 1 || frames_ >= frameLimit_ || byteLimit_ - bytes_ < bytes) return false;
  frames_ += 1;
  bytes_ += bytes;
  return true;
}

bool DecodeBudget::release(std::int64_t bytes) {
  const std::lock_guard lock(mutex_);
  if (bytes < 1 || frames_ < 1 || bytes_ < bytes) return false;
  frames_ -= 1;
  bytes_ -= bytes;
  return true;
}

std::int64_t DecodeBudget::framesInUse() const {
  const std::lock_guard lock(mutex_);
  return frames_;
}

std::int64_t DecodeBudget::bytesInUse() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace orvel
