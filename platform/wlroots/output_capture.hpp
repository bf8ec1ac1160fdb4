#pragma once
// The seam between a wlroots capture stream and the protocol that copies an output's pixels
// into this process: wlr-screencopy now, ext-image-copy-capture where a compositor offers it.
// Not thread-safe: runs on the thread that dispatches its WaylandConnection.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvel {

struct DamageRectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One copied frame, B, G, R, X bytes per pixel (alpha, where there is one, ignored), readable
// until the next frame is requested.
struct OutputFrame {
  const std::uint8_t* pixels = nullptr;  // the top row of the output
  int stride = 0;                        // negative when the rows lie bottom up in memory
  int width = 0;
  int height = 0;
  // What changed since the frame before, in output pixels; everything when wholeDamage.
  std::vector<DamageRectangle> damage;
  bool wholeDamage = true;
  // CLOCK_MONOTONIC nanoseconds when the output showed this picture, no later than its arrival
  // here: the age of what the viewer sees starts there.
  std::uint64_t shownNanos = 0;
};

class OutputCapture {
 public:
  virtual ~OutputCapture() = default;
  // Asks for the output's next frame: the first one soon, later ones once something on the
  // output changed. One request at a time; onFrame or onFailed answers it.
  virtual void requestFrame() = 0;

  std::function<void(const OutputFrame& frame)> onFrame;
  std::function<void(const std::string& error)> onFailed;
};

}  // namespace orvel
