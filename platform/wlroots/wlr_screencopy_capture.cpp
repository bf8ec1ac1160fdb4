#include "platform/wlroots/wlr_screencopy_capture.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "core/runtime/clock.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace orvel {

namespace {

// The compositor's presentation time when it reads as this process's monotonic clock (wlroots
// uses CLOCK_MONOTONIC) and is not after the frame's arrival; the arrival otherwise.
std::uint64_t shownAt(std::uint32_t secondsHigh, std::uint32_t secondsLow,
                      std::uint32_t nanoseconds, std::uint64_t arrival) {
  constexpr std::uint64_t plausibleDelay = 1'000'000'000;
  const std::uint64_t seconds = (std::uint64_t{secondsHigh} << 32) | secondsLow;
  if (nanoseconds > 999'999'999 || seconds > (arrival / 1'000'000'000)) return arrival;
  const std::uint64_t presented = seconds * 1'000'000'000 + nanoseconds;
  return presented <= arrival && arrival - presented < plausibleDelay ? presented : arrival;
}

}  // namespace

struct WlrScreencopyCapture::Listeners {
  static WlrScreencopyCapture& self(void* data) {
    return *static_cast<WlrScreencopyCapture*>(data);
  }

  static void buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format,
                     std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    auto& capture = self(data);
    // Little-endian XRGB and ARGB lie in memory as B, G, R, X: what the converter reads.
    if (!capture.format_ &&
        (format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888)) {
      capture.format_ = format;
      capture.width_ = static_cast<int>(std::min<std::uint32_t>(width, INT_MAX));
      capture.height_ = static_cast<int>(std::min<std::uint32_t>(height, INT_MAX));
      capture.stride_ = static_cast<int>(std::min<std::uint32_t>(stride, INT_MAX));
    }
    // Before version 3 the one buffer event is all there is.
    if (zwlr_screencopy_frame_v1_get_version(capture.frame_) < 3) capture.copy();
  }
  static void flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    self(data).yInvert_ = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
  }
  static void ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t secondsHigh,
                    std::uint32_t secondsLow, std::uint32_t nanoseconds) {
    auto& capture = self(data);
    auto& frame = capture.result_;
    frame.shownNanos = shownAt(secondsHigh, secondsLow, nanoseconds, monotonicNanos());
    frame.width = capture.width_;
    frame.height = capture.height_;
    frame.stride = capture.yInvert_ ? -capture.stride_ : capture.stride_;
    frame.pixels =
        capture.buffer_->data() +
        (capture.yInvert_ ? static_cast<std::ptrdiff_t>(capture.height_ - 1) * capture.stride_ : 0);
    capture.finishFrame();
    if (capture.onFrame) capture.onFrame(frame);
  }
  static void failed(void* data, zwlr_screencopy_frame_v1*) {
    self(data).fail("The compositor could not copy output " + std::to_string(self(data).output_));
  }
  static void damage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y,
                     std::uint32_t width, std::uint32_t height) {
    auto& capture = self(data);
    // Clipped to the frame, so that nothing downstream meets a box reaching past it.
    const auto clip = [](std::uint32_t start, std::uint32_t length, int size) {
      const auto begin = std::min<std::uint64_t>(start, static_cast<std::uint64_t>(size));
      const auto end =
          std::min<std::uint64_t>(std::uint64_t{start} + length, static_cast<std::uint64_t>(size));
      return std::pair{static_cast<int>(begin), static_cast<int>(end - begin)};
    };
    const auto [left, columns] = clip(x, width, capture.width_);
    const auto [top, rows] = clip(y, height, capture.height_);
    auto& frame = capture.result_;
    frame.wholeDamage = false;
    if (columns > 0 && rows > 0) frame.damage.push_back({left, top, columns, rows});
  }
  static void linuxDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
  static void bufferDone(void* data, zwlr_screencopy_frame_v1*) {
    auto& capture = self(data);
    if (!capture.copying_) capture.copy();
  }

  static constexpr zwlr_screencopy_frame_v1_listener frameListener{
      buffer, flags, ready, failed, damage, linuxDmabuf, bufferDone};
};

WlrScreencopyCapture::WlrScreencopyCapture(WaylandConnection& connection, std::uint32_t output,
                                           bool overlayCursor)
    : connection_(connection), output_(output), overlayCursor_(overlayCursor) {}

WlrScreencopyCapture::~WlrScreencopyCapture() {
  finishFrame();
}

void WlrScreencopyCapture::requestFrame() {
  const WaylandOutput* output = connection_.output(output_);
  if (!output) {
    fail("Output " + std::to_string(output_) + " is not available");
    return;
  }
  if (frame_) return;  // the one in flight answers
  format_.reset();
  copying_ = false;
  yInvert_ = false;
  result_ = {};
  result_.damage.clear();
  frame_ = zwlr_screencopy_manager_v1_capture_output(connection_.screencopy(),
                                                     overlayCursor_ ? 1 : 0, output->output);
  zwlr_screencopy_frame_v1_add_listener(frame_, &Listeners::frameListener, this);
}

void WlrScreencopyCapture::copy() {
  copying_ = true;
  if (!format_) {
    fail("Output " + std::to_string(output_) +
         " offers no 32-bit RGB shared-memory format to copy into");
    return;
  }
  if (!buffer_ || !buffer_->matches(*format_, width_, height_, stride_)) {
    buffer_.reset();
    auto made = ShmBuffer::make(connection_.shm(), *format_, width_, height_, stride_);
    if (auto* error = std::get_if<std::string>(&made)) {
      fail(*error);
      return;
    }
    buffer_ = std::move(std::get<std::unique_ptr<ShmBuffer>>(made));
  }
  zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffer_->buffer());
}

void WlrScreencopyCapture::fail(const std::string& error) {
  finishFrame();
  if (onFailed) onFailed(error);
}

void WlrScreencopyCapture::finishFrame() {
  if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
  frame_ = nullptr;
}

}  // namespace orvel
