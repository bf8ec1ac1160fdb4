#include "core/media/frame_pacer.hpp"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

int initialRate(int requested, int limit) {
  if (requested < 1 || limit < 1) return 1;
  return std::min({requested, limit, FramePacer::maximumRate});
}

}  // namespace

FramePacer::FramePacer(int requested, int limit)
    : ceiling_(initialRate(requested, limit)), target_(ceiling_) {
  serviceSamples_.reserve(windowSize);
}

bool FramePacer::admit(std::uint64_t nowNanos, bool enabled) {
  if (!enabled) return false;
  const std::lock_guard lock(mutex_);
  const double now = static_cast<double>(nowNanos);
  const double interval = 1'000'000'000.0 / target_;
  if (!deadline_) {
    deadline_ = now + interval;
    return true;
  }
  if (*deadline_ > now + 0.08 * interval) return false;
  // Far behind (a pause): restart the grid from this frame instead of bursting to catch up.
  const double base = now - *deadline_ > 2 * interval ? now : *deadline_;
  deadline_ = base + interval;
  return true;
}

void FramePacer::recordServiceTime(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > maximumServiceMS) return;
  const std::lock_guard lock(mutex_);
  serviceSamples_.push_back(milliseconds);
  if (serviceSamples_.size() < windowSize) return;
  // Windows never overlap: the next one starts empty.
  std::vector<double> window;
  window.swap(serviceSamples_);
  serviceSamples_.reserve(windowSize);
  std::nth_element(window.begin(), window.begin() + 23, window.end());
  finishWindow(window[23]);
}

void FramePacer::finishWindow(double percentileMS) {
  // A zero (or vanishing) service time gives no finite capacity: the ceiling is then the limit.
  const double rawCapacity = 1'000.0 / (percentileMS * 1.05);
  const int capacity = rawCapacity < ceiling_ ? static_cast<int>(rawCapacity) : ceiling_;
  const int bounded =
      std::max(std::min(ceiling_, capacity), std::min(ceiling_, minimumAdaptiveRate));
  const int t = target_;
  if (bounded < t * 9 / 10) {
    healthyWindows_ = 0;
    if (++overloadedWindows_ == 2) {
      overloadedWindows_ = 0;
      target_ = bounded;
      deadline_.reset();
    }
  } else if (t < bounded) {
    if (bounded != ceiling_ && bounded <= t * 115 / 100) {
      // Too little headroom to be worth a step.
      overloadedWindows_ = 0;
      healthyWindows_ = 0;
      return;
    }
    overloadedWindows_ = 0;
    if (++healthyWindows_ == 3) {
      healthyWindows_ = 0;
      const int step = t < 50 ? 5 : t / 10;
      target_ = std::min(bounded, t + step);
      deadline_.reset();
    }
  } else {
    overloadedWindows_ = 0;
    healthyWindows_ = 0;
  }
}

int FramePacer::currentTarget() const {
  const std::lock_guard lock(mutex_);
  return target_;
}

}  // namespace orvel
