#include "core/codec/frame_qp_control.hpp"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// 2^(qp/6): the quantizer's step grows by this, and a frame's bits shrink by it.
double stepOf(int qp) {
  return std::exp2(qp / 6.0);
}

// Starting guesses, bits per macroblock at quantizer 26: screen content, learnt away at once.
constexpr double firstIntraBits = 600;
constexpr double firstInterBits = 300;
// A keyframe may take this many frames' share: starved, it leaves a blurred picture that later
// frames, which skip what did not change, never mend. The frames after it pay it back.
constexpr double keyframeFrames = 8;
constexpr int mostStepDown = 3;
// Debt beyond this many frames is forgiven: what the transport could not take, it refused.
constexpr double mostDebtFrames = 12;

}  // namespace

FrameQpControl::FrameQpControl(std::int64_t bitRate, int frameRate)
    : bitRate_(std::max<std::int64_t>(bitRate, 1)),
      frameRate_(std::max(frameRate, 1)),
      intraCost_(firstIntraBits * stepOf(26)),
      interCost_(firstInterBits * stepOf(26)) {}

void FrameQpControl::setBitRate(std::int64_t bitRate) {
  bitRate_ = std::max<std::int64_t>(bitRate, 1);
}

int FrameQpControl::choose(bool keyframe, int changed, int total, double seconds) {
  debt_ = std::max(0.0, debt_ - static_cast<double>(bitRate_) * std::max(0.0, seconds));
  const bool afterKeyframe = keyframe_;
  keyframe_ = keyframe;
  changed_ = keyframe ? std::max(total, 1) : std::clamp(changed, 0, total);
  // One frame's share, and one more while nothing is owed: a buffer of about one frame.
  const double allowance =
      std::max(frameBits() / 4, (keyframe ? keyframeFrames : 2) * frameBits() - debt_);
  const double cost = (keyframe ? intraCost_ : interCost_) * std::max(changed_, 1);
  // The finest quantizer whose predicted bits fit.
  const double wanted = 6 * std::log2(cost / allowance);
  int qp = static_cast<int>(std::ceil(wanted));
  // A finer quantizer also mends what coarser frames left, and near where coefficients start to
  // survive a frame's bits grow far faster than the model's: come down gently, by the frame
  // before's room and while nothing much is owed.
  if (!keyframe) {
    const double room = afterKeyframe || lastBits_ <= 0 ? 8 : allowance / lastBits_;
    const int down = debt_ >= frameBits()                   ? 0
                     : room >= 8 && debt_ < frameBits() / 2 ? mostStepDown
                     : room >= 2                            ? 1
                                                            : 0;
    qp = std::max(qp, qp_ - down);
  }
  qp_ = std::clamp(qp, lowestQp, highestQp);
  return qp_;
}

void FrameQpControl::encoded(std::int64_t bits) {
  debt_ = std::min(debt_ + static_cast<double>(bits), mostDebtFrames * frameBits());
  lastBits_ = static_cast<double>(bits);
  if (changed_ == 0) return;  // nothing changed: the bits are the frame's bare overhead
  const double observed = static_cast<double>(bits) * stepOf(qp_) / changed_;
  double& cost = keyframe_ ? intraCost_ : interCost_;
  // Mostly the newest frame: content changes faster than any average would follow.
  cost = 0.25 * cost + 0.75 * observed;
}

}  // namespace orvel
