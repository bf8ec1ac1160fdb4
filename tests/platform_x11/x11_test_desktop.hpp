#pragma once
// Test helpers for the X11 backend: a client that paints known colours on a private Xvfb, the
// BT.709 video-range values those colours must become, modes added to an output, and a bounded
// wait on a condition.
// Before any X11 header, which defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "core/codec/pixel_buffer.hpp"
#include "platform/geometry.hpp"

namespace orvel::testing {

// The root window's size as the server has it now (Display's cached size may be stale).
inline PixelSize rootSize(Display* display) {
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
               &depth);
  return {static_cast<int>(width), static_cast<int>(height)};
}

// A full-screen override-redirect window on display, mapped and black, to paint on.
class Painter {
 public:
  explicit Painter(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
    if (!x_) throw std::runtime_error("cannot open " + display);
    const int screen = DefaultScreen(x_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    window_ = XCreateWindow(
        x_, DefaultRootWindow(x_), 0, 0, static_cast<unsigned>(DisplayWidth(x_, screen)),
        static_cast<unsigned>(DisplayHeight(x_, screen)), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(x_, window_, StructureNotifyMask);
    XMapWindow(x_, window_);
    XEvent event;
    do {
      XWindowEvent(x_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    gc_ = XCreateGC(x_, window_, 0, nullptr);
    XSync(x_, False);
  }
  ~Painter() {
    XFreeGC(x_, gc_);
    XCloseDisplay(x_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // rgb as 0xRRGGBB; returns once the server has drawn it.
  void fill(int x, int y, int width, int height, unsigned long rgb) {
    XSetForeground(x_, gc_, rgb);
    XFillRectangle(x_, window_, gc_, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XSync(x_, False);
  }
  Display* display() const { return x_; }

 private:
  Display* x_;
  Window window_ = 0;
  GC gc_ = nullptr;
};

// Adds a 60 Hz mode of width × height to output (as a monitor's EDID would list it); its id.
inline RRMode addMode(Display* display, RROutput output, unsigned width, unsigned height) {
  std::string name = std::to_string(width) + "x" + std::to_string(height) + "_test";
  XRRModeInfo info{};
  info.width = width;
  info.height = height;
  info.dotClock = 60ul * (width + 160) * (height + 40);
  info.hTotal = width + 160;
  info.vTotal = height + 40;
  info.name = name.data();
  info.nameLength = static_cast<unsigned>(name.size());
  const RRMode mode = XRRCreateMode(display, DefaultRootWindow(display), &info);
  XRRAddOutputMode(display, output, mode);
  XSync(display, False);
  return mode;
}

struct Yuv {
  int y = 0;
  int u = 0;
  int v = 0;
};

// BT.709, video range, straight from the definition.
inline Yuv expectedYuv(unsigned long rgb) {
  const double r = static_cast<double>((rgb >> 16) & 0xff) / 255;
  const double g = static_cast<double>((rgb >> 8) & 0xff) / 255;
  const double b = static_cast<double>(rgb & 0xff) / 255;
  const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {static_cast<int>(std::lround(16 + 219 * luma)),
          static_cast<int>(std::lround(128 + 224 * (b - luma) / 1.8556)),
          static_cast<int>(std::lround(128 + 224 * (r - luma) / 1.5748))};
}

inline Yuv sample(const PixelBuffer& frame, int x, int y) {
  const auto* uv = frame.plane(1) + (y / 2) * frame.stride(1) + (x / 2) * 2;
  return {frame.plane(0)[y * frame.stride(0) + x], uv[0], uv[1]};
}

// Polls condition (running step before each look) until it holds or ten seconds pass.
template <class Step, class Condition>
bool waitUntil(Step step, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace orvel::testing
