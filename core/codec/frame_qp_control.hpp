#pragma once
// Chooses each frame's quantizer so that a stream keeps to its bit rate with a buffer of about
// one frame, predicting a frame's size from the frames before and how much of the picture
// changed. The model: a frame's bits are a cost per changed macroblock, halved for every 6 steps
// of quantizer; keyframes and other frames keep costs of their own, learnt from each frame. A
// finer quantizer also mends what coarser frames left, which the model cannot see, so it comes
// down at most 3 steps a frame, 1 once the frame before filled an eighth of its room, and not
// while the stream owes a frame's share or the frame before filled half its room; it goes up at
// once.
// A keyframe may take up to 8 frames' share, which the frames after it pay back.
// Not thread-safe: the encoder's thread owns it.
#include <cstdint>

namespace orvel {

class FrameQpControl {
 public:
  // From about lossless to the eye on screen content to the coarsest, which full-screen motion
  // at low rates needs to keep the rate; as wide as libx264 takes a frame's own quantizer at
  // constant QP.
  static constexpr int lowestQp = 11;
  static constexpr int highestQp = 51;

  FrameQpControl(std::int64_t bitRate, int frameRate);
  void setBitRate(std::int64_t bitRate);

  // The quantizer for the next frame, seconds after the one before (the buffer drains at the
  // bit rate meanwhile), of which changed of total macroblocks differ from the frame before.
  int choose(bool keyframe, int changed, int total, double seconds);
  // What the frame chosen last cost.
  void encoded(std::int64_t bits);

  // Bits the stream is ahead of its rate, at most a few frames' worth.
  double debt() const { return debt_; }

 private:
  double frameBits() const { return static_cast<double>(bitRate_) / frameRate_; }

  std::int64_t bitRate_;
  const int frameRate_;
  double debt_ = 0;
  // Bits per changed macroblock at quantizer 0 (scaled), for keyframes and for the others.
  double intraCost_;
  double interCost_;
  // The frame chosen last.
  bool keyframe_ = false;
  int changed_ = 0;
  int qp_ = 26;
  double lastBits_ = 0;
};

}  // namespace orvel
