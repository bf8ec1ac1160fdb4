#pragma once
// Synthetic NV12 frames for tests and benchmarks, deterministic for a given size and index.
//   desktop     a still desktop (wallpaper, windows with rows of text-like marks) with one
//               textured window dragged across it
//   fullMotion  a detailed texture panning back and forth under a fast-moving block: every pixel
//               changes every frame
//   textScroll  the still desktop with a full-height page of text-like rows scrolling up and down
//               in its left half, a few rows per frame
// Immutable after construction; render may run on several threads at once.
#include "core/codec/pixel_buffer.hpp"

namespace orvel {

class TestPattern {
 public:
  enum class Content { desktop, fullMotion, textScroll };

  TestPattern(int width, int height, Content content);

  // out must have the pattern's size.
  void render(int frameIndex, PixelBuffer& out) const;

 private:
  void renderDesktop(int frameIndex, PixelBuffer& out) const;
  void renderFullMotion(int frameIndex, PixelBuffer& out) const;
  void renderTextScroll(int frameIndex, PixelBuffer& out) const;

  int width_;
  int height_;
  Content content_;
  PixelBuffer still_;    // the desktop without the dragged window
  PixelBuffer texture_;  // larger than the frame by the panning range (textScroll: a page)
};

}  // namespace orvel
