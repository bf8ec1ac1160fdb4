#pragma once
// Frames of one output through wlr-screencopy: each request copies the output into a wl_shm
// buffer of this process with copy_with_damage, so the compositor answers only once something
// changed and says what. The buffer is made again only when the compositor asks for another.
// Not thread-safe: runs on the thread that dispatches its WaylandConnection.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/wlroots/output_capture.hpp"
#include "platform/wlroots/shm_buffer.hpp"

struct zwlr_screencopy_frame_v1;

namespace orvel {

class WaylandConnection;

class WlrScreencopyCapture final : public OutputCapture {
 public:
  // connection: has the screencopy manager and outlives this. output: a WaylandOutput id.
  // overlayCursor: the compositor paints the cursor into the frames.
  WlrScreencopyCapture(WaylandConnection& connection, std::uint32_t output, bool overlayCursor);
  ~WlrScreencopyCapture() override;
  WlrScreencopyCapture(const WlrScreencopyCapture&) = delete;
  WlrScreencopyCapture& operator=(const WlrScreencopyCapture&) = delete;

  void requestFrame() override;

  struct Listeners;

 private:
  void copy();
  void fail(const std::string& error);
  void finishFrame();

  WaylandConnection& connection_;
  const std::uint32_t output_;
  const bool overlayCursor_;
  zwlr_screencopy_frame_v1* frame_ = nullptr;
  std::optional<std::uint32_t> format_;  // the first 32-bit format offered for this frame
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  bool copying_ = false;
  bool yInvert_ = false;
  OutputFrame result_;
  std::unique_ptr<ShmBuffer> buffer_;
};

}  // namespace orvel
