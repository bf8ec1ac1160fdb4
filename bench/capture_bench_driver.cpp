// The capture side of bench/capture_bench.sh, on an X display the script started:
//
//   capture_bench_driver stream DISPLAY SECONDS   (X11 capture at 60 fps, NV12, libx264)
//   capture_bench_driver grab DISPLAY FRAMES      (capture + conversion against bare XShmGetImage)
//   capture_bench_driver move DISPLAY             (moves a rectangle at 60 Hz until killed)
//
// move also draws, each frame, a frame stamp of its drawing time (CLOCK_MONOTONIC nanoseconds)
// at 32,480 with 16-pixel cells, for orvel-client --read-stamp 32,480.
//
// stream prints "cpu=SECONDS seconds=SECONDS frames=N encoded=N idle=N": CPU time of the whole
// process over the run and the frames the stream delivered. grab prints the CPU milliseconds
// per 1080p frame of both loops.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench/process_cpu.hpp"
#include "core/codec/frame_stamp.hpp"
#include "core/codec/h264_encoder.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "platform/pixels/nv12_converter.hpp"
#include "platform/x11/x11_capture_stream.hpp"
#include "platform/x11/x11_platform.hpp"

namespace {

using namespace orvel;

int usage() {
  std::cerr << "usage: capture_bench_driver stream DISPLAY SECONDS | grab DISPLAY FRAMES |"
               " move DISPLAY\n";
  return 2;
}

int stream(const std::string& display, double seconds) {
  auto made = makeX11Platform(display);
  if (auto* error = std::get_if<std::string>(&made)) {
    std::cerr << *error << "\n";
    return 1;
  }
  auto& platform = std::get<Platform>(made);
  const auto id = platform.displays->mainDisplay();
  const auto size = platform.displays->pixelSize(id).value();

  H264EncoderParameters parameters;
  parameters.width = size.width;
  parameters.height = size.height;
  parameters.requireHardware = false;
  parameters.lowLatencyRateControl = true;
  auto encoder = H264Encoder::create(parameters);
  std::atomic<int> encoded{0};
  encoder->onPacket = [&](VideoPacket, double) { ++encoded; };

  IoThreadPool pool(2);
  auto queue = pool.makeQueue("orvel.capture");
  std::atomic<int> frames{0};
  CaptureStreamCallbacks callbacks;
  callbacks.onFrame = [&](CapturedFrame frame) {
    if (frame.status != FrameStatus::complete) return;
    ++frames;
    encoder->encode(frame.buffer, frame.presentationTime, monotonicNanos());
  };
  callbacks.onStopWithError = [](const std::string& error) { std::cerr << error << "\n"; };
  CaptureConfiguration configuration{size.width, size.height};
  configuration.showsCursor = true;
  auto made2 = platform.capture->makeStream(id, configuration, queue, callbacks);
  auto captureStream = std::get<std::shared_ptr<CaptureStream>>(made2);

  const double cpuStart = processCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  captureStream->start([](std::optional<std::string> error) {
    if (error) std::cerr << *error << "\n";
  });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  captureStream->stop([&] {
    std::lock_guard lock(mutex);
    done = true;
    stopped.notify_one();
  });
  {
    std::unique_lock lock(mutex);
    stopped.wait(lock, [&] { return done; });
  }
  encoder->invalidate();
  const double cpu = processCpuSeconds() - cpuStart;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const auto statistics = std::static_pointer_cast<X11CaptureStream>(captureStream)->statistics();
  std::cout << "cpu=" << cpu << " seconds=" << wall << " frames=" << frames
            << " encoded=" << encoded << " idle=" << statistics.idle << "\n";
  return 0;
}

int grab(const std::string& name, int frames) {
  Display* x = XOpenDisplay(name.c_str());
  if (!x) return 1;
  const int screen = DefaultScreen(x);
  const int width = DisplayWidth(x, screen);
  const int height = DisplayHeight(x, screen);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(x, DefaultVisual(x, screen), DefaultDepth(x, screen), ZPixmap,
                                  nullptr, &shm, width, height);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                     IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(x, &shm);
  XSync(x, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);

  auto timeLoop = [&](bool convert) {
    PixelBuffer out(width, height);
    const double start = processCpuSeconds();
    for (int i = 0; i < frames; ++i) {
      XShmGetImage(x, DefaultRootWindow(x), image, 0, 0, AllPlanes);
      if (convert) {
        convertBgrxToNv12(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line,
                          out);
      }
    }
    return 1000 * (processCpuSeconds() - start) / frames;
  };
  timeLoop(true);  // warm caches and pages
  const double bare = timeLoop(false);
  const double full = timeLoop(true);
  // The conversion alone into a scaled size, for reference.
  std::cout << "bare_ms=" << bare << " capture_convert_ms=" << full << " size=" << width << "x"
            << height << "\n";
  XShmDetach(x, &shm);
  shmdt(shm.shmaddr);
  image->data = nullptr;
  XDestroyImage(image);
  XCloseDisplay(x);
  return 0;
}

// Below the moving region's track, so the region never covers it.
constexpr FrameStamp::Place stampPlace{32, 480, 16};

// The stamp of value drawn into pixmap (the code's size), as one X request's worth of pixels.
void drawStamp(Display* x, Pixmap pixmap, GC gc, std::uint64_t value) {
  const auto cells = FrameStamp::cells(value);
  std::vector<XRectangle> white;
  for (int row = 0; row < FrameStamp::rows; ++row)
    for (int column = 0; column < FrameStamp::columns; ++column)
      if (cells[row * FrameStamp::columns + column])
        white.push_back({static_cast<short>(column * stampPlace.cell),
                         static_cast<short>(row * stampPlace.cell),
                         static_cast<unsigned short>(stampPlace.cell),
                         static_cast<unsigned short>(stampPlace.cell)});
  XSetForeground(x, gc, 0x000000);
  XFillRectangle(x, pixmap, gc, 0, 0, FrameStamp::columns * stampPlace.cell,
                 FrameStamp::rows * stampPlace.cell);
  XSetForeground(x, gc, 0xffffff);
  XFillRectangles(x, pixmap, gc, white.data(), static_cast<int>(white.size()));
}

int move(const std::string& name) {
  Display* x = XOpenDisplay(name.c_str());
  if (!x) return 1;
  const int screen = DefaultScreen(x);
  const int width = DisplayWidth(x, screen);
  const unsigned stampWidth = FrameStamp::columns * stampPlace.cell;
  const unsigned stampHeight = FrameStamp::rows * stampPlace.cell;
  const Pixmap stamp = XCreatePixmap(x, DefaultRootWindow(x), stampWidth, stampHeight,
                                     static_cast<unsigned>(DefaultDepth(x, screen)));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x202830;
  const Window window =
      XCreateWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(DisplayHeight(x, screen)), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(x, window);
  GC gc = XCreateGC(x, window, 0, nullptr);
  auto next = std::chrono::steady_clock::now();
  for (int step = 0;; ++step) {
    // A 256x256 window-sized region sliding across, like a dragged window.
    const int left = (step * 8) % (width - 256);
    XSetForeground(x, gc, 0x202830);
    XFillRectangle(x, window, gc, left - 8 < 0 ? 0 : left - 8, 200, 8, 256);
    XSetForeground(x, gc, 0xe0a040 + static_cast<unsigned long>(step % 64));
    XFillRectangle(x, window, gc, left, 200, 256, 256);
    // Taken before the copy that shows it: the stamp's age covers the X server's drawing too.
    drawStamp(x, stamp, gc, monotonicNanos());
    XCopyArea(x, stamp, window, gc, 0, 0, stampWidth, stampHeight, stampPlace.x, stampPlace.y);
    XSync(x, False);
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "stream") return stream(args[1], std::stod(args[2]));
  if (args.size() == 3 && args[0] == "grab") return grab(args[1], std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "move") return move(args[1]);
  return usage();
}
