#include "platform/x11/x11_capture_stream.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <variant>
#include <vector>

#include "core/runtime/clock.hpp"
#include "core/runtime/wake_event.hpp"
#include "platform/pixels/capture_stream_run.hpp"
#include "platform/pixels/frame_history.hpp"
#include "platform/pixels/grab_pacer.hpp"
#include "platform/pixels/nv12_converter.hpp"
#include "platform/pixels/pixel_buffer_pool.hpp"
#include "platform/pixels/row_bands.hpp"
#include "platform/x11/randr_layout.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

struct X11CaptureStream::Shared {
  Shared(CaptureConfiguration c, std::shared_ptr<Executor> q, CaptureStreamCallbacks cb,
         std::function<void(const std::string&)> slow)
      : wake(std::make_shared<WakeEvent>()),
        run(std::make_shared<CaptureStreamRun>(c, std::move(q), std::move(cb),
                                               [event = wake] { event->wake(); })),
        onSlowPath(std::move(slow)) {}

  // Readable on stop and when the frame queue took a frame.
  const std::shared_ptr<const WakeEvent> wake;
  const std::shared_ptr<CaptureStreamRun> run;
  const std::function<void(const std::string&)> onSlowPath;

  std::atomic<std::uint64_t> idle{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<int> allocations{0};
  std::atomic<bool> sharedMemory{false};
};

class X11CaptureStream::Grabber {
 public:
  static std::variant<std::unique_ptr<Grabber>, std::string> open(
      const std::optional<std::string>& name, DisplayId display, std::shared_ptr<Shared> shared);
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  enum class Tick { grabbed, idle, queueFull };
  // The error that ends the stream, or what the tick did.
  std::variant<Tick, std::string> tick();
  // Reads the X server's events: true when they ask for a grab.
  bool pending();
  int descriptor() const { return ConnectionNumber(x_); }

 private:
  Grabber(std::unique_ptr<X11Connection> connection, DisplayId display,
          std::shared_ptr<Shared> shared);
  std::optional<std::string> setUp();
  std::optional<std::string> locateDisplay();
  // The shared-memory image, or (absent the means) a note that frames come through XGetImage.
  std::optional<std::string> makeImage();
  std::optional<std::string> readPlainly(const std::string& reason);
  void releaseImage();
  void pumpEvents();
  bool collectDamage(std::vector<RowBand>& bands);
  // The whole display, or (with shared memory) only the given bands of it.
  std::optional<std::string> grab(const std::vector<RowBand>* bands, const std::uint8_t*& pixels,
                                  int& stride);
  void refreshCursorImage();
  RowBand rowsUnderCursor() const;
  void blendCursor(std::uint8_t* pixels, int stride) const;
  std::string failure(const std::string& what) const;

  const std::unique_ptr<X11Connection> connection_;
  Display* const x_;
  const DisplayId display_;
  const std::shared_ptr<Shared> shared_;
  const CaptureConfiguration configuration_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;

  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shmAttached_ = false;
  XImage* plainImage_ = nullptr;  // per-frame XGetImage when MIT-SHM is unusable
  bool plainOnly_ = false;        // MIT-SHM failed once: not tried again for this stream

  Damage damage_ = 0;
  XserverRegion region_ = 0;
  bool first_ = true;
  bool damaged_ = true;
  bool layoutChanged_ = false;

  bool cursorShapeChanged_ = true;
  int cursorX_ = INT_MIN;
  int cursorY_ = INT_MIN;
  std::vector<std::uint32_t> cursorPixels_;  // premultiplied ARGB
  int cursorWidth_ = 0;
  int cursorHeight_ = 0;
  int cursorHotX_ = 0;
  int cursorHotY_ = 0;

  Nv12Converter converter_;
  PixelBufferPool pool_;
  // Rows that did not change are neither read nor converted: a recycled buffer gets the rows
  // changed since the frame it holds, any other buffer a copy of the last frame.
  FrameHistory history_;
  int allocations_ = 0;
  std::shared_ptr<const PixelBuffer> last_;
  std::optional<RowBand> blended_;  // rows of the image the cursor was painted into
};

std::variant<std::unique_ptr<X11CaptureStream::Grabber>, std::string>
X11CaptureStream::Grabber::open(const std::optional<std::string>& name, DisplayId display,
                                std::shared_ptr<Shared> shared) {
  auto opened = X11Connection::open(name);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  std::unique_ptr<Grabber> grabber(new Grabber(
      std::move(std::get<std::unique_ptr<X11Connection>>(opened)), display, std::move(shared)));
  if (auto error = grabber->setUp()) return *error;
  return grabber;
}

X11CaptureStream::Grabber::Grabber(std::unique_ptr<X11Connection> connection, DisplayId display,
                                   std::shared_ptr<Shared> shared)
    : connection_(std::move(connection)),
      x_(connection_->display()),
      display_(display),
      shared_(std::move(shared)),
      configuration_(shared_->run->configuration()),
      pool_(configuration_.width, configuration_.height) {}

X11CaptureStream::Grabber::~Grabber() {
  if (!connection_->lost()) {
    if (damage_) XDamageDestroy(x_, damage_);
    if (region_) XFixesDestroyRegion(x_, region_);
  }
  releaseImage();
}

std::string X11CaptureStream::Grabber::failure(const std::string& what) const {
  return connection_->lost() ? connection_->lostText() : what;
}

std::optional<std::string> X11CaptureStream::Grabber::setUp() {
  const auto& ext = connection_->extensions();
  if (!ext.randr) return "The X server at " + connection_->name() + " lacks RandR";
  if (auto error = locateDisplay()) return error;
  if (auto error = makeImage()) return error;
  XRRSelectInput(x_, connection_->root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
  if (ext.damage && ext.fixes) {
    damage_ = XDamageCreate(x_, connection_->root(), XDamageReportNonEmpty);
    region_ = XFixesCreateRegion(x_, nullptr, 0);
  }
  if (ext.fixes && configuration_.showsCursor) {
    XFixesSelectCursorInput(x_, connection_->root(), XFixesDisplayCursorNotifyMask);
  }
  X11ErrorTrap trap;
  if (trap.sync(x_) != 0 || connection_->lost()) {
    return failure("Cannot watch display " + std::to_string(display_) + " for changes");
  }
  return std::nullopt;
}

std::optional<std::string> X11CaptureStream::Grabber::locateDisplay() {
  const auto layout = RandrLayout::read(x_, connection_->root());
  if (!layout) return failure("Cannot read the displays of " + connection_->name());
  const auto bounds = layout->bounds(display_);
  if (!bounds) return "Display " + std::to_string(display_) + " is not available";
  // A display reaching past the screen (mid-change) is clipped, never grabbed outside.
  left_ = static_cast<int>(bounds->origin.x);
  top_ = static_cast<int>(bounds->origin.y);
  width_ = std::min(static_cast<int>(bounds->size.width), layout->screenWidth - left_);
  height_ = std::min(static_cast<int>(bounds->size.height), layout->screenHeight - top_);
  if (width_ < 1 || height_ < 1) return "Display " + std::to_string(display_) + " is empty";
  return std::nullopt;
}

std::optional<std::string> X11CaptureStream::Grabber::makeImage() {
  releaseImage();
  if (!connection_->extensions().shm) return readPlainly("the X server lacks MIT-SHM");
  if (plainOnly_) return std::nullopt;
  const int screen = DefaultScreen(x_);
  image_ = XShmCreateImage(x_, DefaultVisual(x_, screen), DefaultDepth(x_, screen), ZPixmap,
                           nullptr, &shm_, width_, height_);
  if (!image_) return readPlainly("Xlib cannot make a shared-memory image");
  shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_,
                      IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    return readPlainly("shared memory cannot be allocated (" +
                       std::generic_category().message(errno) + ")");
  }
  void* mapped = shmat(shm_.shmid, nullptr, 0);
  const int mapError = errno;
  // Marked for removal at once, whatever comes next, so that no segment outlives this process;
  // Linux still lets the X server attach a marked segment.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (mapped == reinterpret_cast<void*>(-1)) {
    return readPlainly("shared memory cannot be mapped (" +
                       std::generic_category().message(mapError) + ")");
  }
  shm_.shmaddr = image_->data = static_cast<char*>(mapped);
  shm_.readOnly = False;
  X11ErrorTrap trap;
  XShmAttach(x_, &shm_);
  const bool attached = trap.sync(x_) == 0;
  if (connection_->lost()) return connection_->lostText();
  if (!attached) {
    return readPlainly(
        "the X server cannot attach this process's shared memory (a display over the network, "
        "or a server in another IPC namespace)");
  }
  shmAttached_ = true;
  shared_->sharedMemory = true;
  return std::nullopt;
}

std::optional<std::string> X11CaptureStream::Grabber::readPlainly(const std::string& reason) {
  releaseImage();
  if (connection_->lost()) return connection_->lostText();
  plainOnly_ = true;
  if (shared_->onSlowPath) {
    shared_->onSlowPath("Display " + std::to_string(display_) + " of X display " +
                        connection_->name() +
                        " is read through XGetImage, which is slower than MIT-SHM: " + reason);
  }
  return std::nullopt;
}

void X11CaptureStream::Grabber::releaseImage() {
  if (shmAttached_ && !connection_->lost()) XShmDetach(x_, &shm_);
  shmAttached_ = false;
  shared_->sharedMemory = false;
  if (shm_.shmaddr) shmdt(shm_.shmaddr);
  shm_ = {};
  if (image_) {
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }
  if (plainImage_) {
    XDestroyImage(plainImage_);
    plainImage_ = nullptr;
  }
}

void X11CaptureStream::Grabber::pumpEvents() {
  const auto& ext = connection_->extensions();
  while (XPending(x_) > 0) {
    XEvent event;
    XNextEvent(x_, &event);
    if (ext.damage && event.type == ext.damageEvent + XDamageNotify) {
      damaged_ = true;
    } else if (ext.fixes && event.type == ext.fixesEvent + XFixesCursorNotify) {
      cursorShapeChanged_ = true;
    } else if (event.type == ext.randrEvent + RRScreenChangeNotify ||
               event.type == ext.randrEvent + RRNotify) {
      XRRUpdateConfiguration(&event);
      layoutChanged_ = true;
    }
  }
  // Without XDamage nothing says what changed: every tick grabs.
  if (!damage_) damaged_ = true;
}

bool X11CaptureStream::Grabber::collectDamage(std::vector<RowBand>& bands) {
  if (!damage_) return true;
  XDamageSubtract(x_, damage_, None, region_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(x_, region_, &count);
  bool touches = false;
  for (int i = 0; i < count; ++i) {
    const auto& r = rects[i];
    if (r.x < left_ + width_ && r.x + r.width > left_ && r.y < top_ + height_ &&
        r.y + r.height > top_) {
      touches = true;
      bands.push_back({r.y - top_, r.y + r.height - top_});
    }
  }
  if (rects) XFree(rects);
  return touches;
}

std::optional<std::string> X11CaptureStream::Grabber::grab(const std::vector<RowBand>* bands,
                                                           const std::uint8_t*& pixels,
                                                           int& stride) {
  X11ErrorTrap trap;
  XImage* image = nullptr;
  if (image_ && bands) {
    // A band is an image of full rows at its place in the segment: the request's offset is the
    // image's data less the segment's start, and the rows keep the whole image's stride.
    image = image_;
    for (const auto& band : *bands) {
      XImage part = *image_;
      part.height = band.bottom - band.top;
      part.data = image_->data + static_cast<std::ptrdiff_t>(band.top) * image_->bytes_per_line;
      if (!XShmGetImage(x_, connection_->root(), &part, left_, top_ + band.top, AllPlanes)) {
        image = nullptr;
        break;
      }
    }
  } else if (image_) {
    if (XShmGetImage(x_, connection_->root(), image_, left_, top_, AllPlanes)) image = image_;
  } else {
    if (plainImage_) XDestroyImage(plainImage_);
    plainImage_ = XGetImage(x_, connection_->root(), left_, top_, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    image = plainImage_;
  }
  if (!image || trap.firstError() != 0 || connection_->lost()) {
    return failure("Cannot read display " + std::to_string(display_) + " (X error " +
                   std::to_string(trap.firstError()) + ")");
  }
  if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->green_mask != 0xff00 ||
      image->blue_mask != 0xff || image->byte_order != LSBFirst) {
    return "Display " + std::to_string(display_) + " has an unsupported pixel format (depth " +
           std::to_string(image->depth) + ")";
  }
  pixels = reinterpret_cast<const std::uint8_t*>(image->data);
  stride = image->bytes_per_line;
  return std::nullopt;
}

void X11CaptureStream::Grabber::refreshCursorImage() {
  cursorShapeChanged_ = false;
  XFixesCursorImage* cursor = XFixesGetCursorImage(x_);
  if (!cursor) {
    cursorPixels_.clear();
    return;
  }
  cursorWidth_ = cursor->width;
  cursorHeight_ = cursor->height;
  cursorHotX_ = cursor->xhot;
  cursorHotY_ = cursor->yhot;
  cursorPixels_.resize(static_cast<std::size_t>(cursorWidth_) * cursorHeight_);
  // Xlib hands the 32-bit pixels out in longs.
  for (std::size_t i = 0; i < cursorPixels_.size(); ++i) {
    cursorPixels_[i] = static_cast<std::uint32_t>(cursor->pixels[i]);
  }
  XFree(cursor);
}

RowBand X11CaptureStream::Grabber::rowsUnderCursor() const {
  const int top = cursorY_ - cursorHotY_ - top_;
  return {top, top + cursorHeight_};
}

void X11CaptureStream::Grabber::blendCursor(std::uint8_t* pixels, int stride) const {
  const int originX = cursorX_ - cursorHotX_ - left_;
  const int originY = cursorY_ - cursorHotY_ - top_;
  for (int row = 0; row < cursorHeight_; ++row) {
    const int y = originY + row;
    if (y < 0 || y >= height_) continue;
    auto* line = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
    for (int column = 0; column < cursorWidth_; ++column) {
      const int x = originX + column;
      if (x < 0 || x >= width_) continue;
      const std::uint32_t source =
          cursorPixels_[static_cast<std::size_t>(row) * cursorWidth_ + column];
      const std::uint32_t alpha = source >> 24;
      if (alpha == 0) continue;
      const std::uint32_t keep = 255 - alpha;
      const std::uint32_t target = line[x];
      std::uint32_t out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        // Premultiplied: source plus what shows through.
        const std::uint32_t s = (source >> shift) & 0xff;
        const std::uint32_t d = (target >> shift) & 0xff;
        out |= std::min<std::uint32_t>(255, s + (d * keep + 127) / 255) << shift;
      }
      line[x] = out;
    }
  }
}

bool X11CaptureStream::Grabber::pending() {
  pumpEvents();
  return first_ || damaged_ || layoutChanged_ ||
         (configuration_.showsCursor && cursorShapeChanged_) || connection_->lost();
}

std::variant<X11CaptureStream::Grabber::Tick, std::string> X11CaptureStream::Grabber::tick() {
  const auto& shared = shared_;
  if (connection_->lost()) return connection_->lostText();
  pumpEvents();
  if (connection_->lost()) return connection_->lostText();
  if (layoutChanged_) {
    layoutChanged_ = false;
    const int oldWidth = width_;
    const int oldHeight = height_;
    if (auto error = locateDisplay()) return *error;
    if ((width_ != oldWidth || height_ != oldHeight) && image_) {
      if (auto error = makeImage()) return *error;
    }
    first_ = true;
  }

  bool cursorMoved = false;
  int pointerX = cursorX_;
  int pointerY = cursorY_;
  if (configuration_.showsCursor) {
    Window rootReturn = 0;
    Window child = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    if (XQueryPointer(x_, connection_->root(), &rootReturn, &child, &pointerX, &pointerY, &winX,
                      &winY, &mask)) {
      cursorMoved = pointerX != cursorX_ || pointerY != cursorY_;
    }
    if (connection_->lost()) return connection_->lostText();
  }
  const bool cursorChanged = configuration_.showsCursor && (cursorMoved || cursorShapeChanged_);
  if (!first_ && !damaged_ && !cursorChanged) {
    ++shared->idle;
    return Tick::idle;
  }
  // Full queue: the damage stays recorded, so the next tick tries again.
  if (shared->run->outstanding() >= configuration_.queueDepth) {
    ++shared->dropped;
    return Tick::queueFull;
  }
  bool changed = first_ || cursorChanged;
  std::vector<RowBand> bands;
  if (damaged_) {
    damaged_ = false;
    changed = collectDamage(bands) || changed;
  }
  if (!changed) {
    ++shared->idle;
    return Tick::idle;
  }

  const auto presentationTime = std::chrono::nanoseconds(monotonicNanos());
  std::optional<RowBand> cursorRows;
  if (configuration_.showsCursor) {
    if (cursorShapeChanged_ && connection_->extensions().fixes) refreshCursorImage();
    cursorX_ = pointerX;
    cursorY_ = pointerY;
    if (!cursorPixels_.empty()) cursorRows = rowsUnderCursor();
  }
  // With the last frame at hand (same size, no scaling) only the rows that changed are read
  // from the server and converted; the image keeps the rest from earlier reads.
  const bool partial = !first_ && image_ && damage_ && last_ && width_ == configuration_.width &&
                       height_ == configuration_.height;
  if (partial) {
    // Reading the rows the cursor was painted into again takes it off the image.
    if (blended_) bands.push_back(*blended_);
    if (cursorRows) bands.push_back(*cursorRows);
    bands = mergeRowBands(std::move(bands), height_);
  }
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
  const auto grabStart = monotonicNanos();
  if (auto error = grab(partial ? &bands : nullptr, pixels, stride)) return *error;
  if (cursorRows) blendCursor(const_cast<std::uint8_t*>(pixels), stride);
  blended_ = cursorRows;
  first_ = false;
  const auto convertStart = monotonicNanos();

  auto buffer = pool_.acquire();
  if (pool_.allocations() != allocations_) {
    allocations_ = pool_.allocations();
    history_.forget(buffer.get());
  }
  FrameChange change;
  if (!partial) {
    converter_.convert(pixels, stride, width_, height_, *buffer);
    change = history_.wrote(buffer.get(), std::nullopt);
  } else if (const auto rows = history_.rowsToWrite(buffer.get(), bands, height_)) {
    // The image holds every row as it is now, so older changes convert from it too.
    for (const auto& band : *rows)
      convertBgrxToNv12Rows(pixels, stride, *buffer, band.top, band.bottom);
    change = history_.wrote(buffer.get(), std::move(bands));
  } else {
    int row = 0;
    for (const auto& band : bands) {
      copyNv12Rows(*last_, *buffer, row, band.top);
      convertBgrxToNv12Rows(pixels, stride, *buffer, band.top, band.bottom);
      row = band.bottom;
    }
    copyNv12Rows(*last_, *buffer, row, height_);
    change = history_.wrote(buffer.get(), std::move(bands));
  }
  last_ = buffer;
  shared->allocations = pool_.allocations();
  const auto convertEnd = monotonicNanos();
  shared->run->post(std::move(buffer), presentationTime,
                    {std::chrono::nanoseconds(convertStart - grabStart),
                     std::chrono::nanoseconds(convertEnd - convertStart)},
                    std::move(change));
  return Tick::grabbed;
}

namespace {

// Until deadline or until one of the descriptors (absent when negative) is readable.
void waitReadable(int first, int second, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
  pollfd fds[] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  ::ppoll(fds, 2, &timeout, nullptr);
}

void runCapture(std::shared_ptr<X11CaptureStream::Shared> shared,
                std::unique_ptr<X11CaptureStream::Grabber> grabber) {
  using Steady = std::chrono::steady_clock;
  using Tick = X11CaptureStream::Grabber::Tick;
  const auto interval = std::max(shared->run->configuration().minimumFrameInterval,
                                 std::chrono::nanoseconds(1'000'000));
  // A change is grabbed as soon as the X server reports it and the pacer allows: a grid of its
  // own would make every change wait up to an interval more.
  // Without news the thread still ticks once an interval, since the pointer's moves are polled.
  GrabPacer pacer(interval);
  auto lastTick = Steady::now();
  Tick last = Tick::grabbed;
  std::optional<std::string> error;
  for (;;) {
    if (last == Tick::queueFull) {
      // Until the frame queue takes a frame; the damage stays recorded meanwhile.
      waitReadable(-1, shared->wake->fd(), Steady::now() + interval);
    } else if (!grabber->pending()) {
      waitReadable(grabber->descriptor(), shared->wake->fd(), lastTick + interval);
    }
    shared->wake->drain();
    if (shared->run->waitForStop(pacer.earliest())) break;
    lastTick = Steady::now();
    auto outcome = grabber->tick();
    if (auto* text = std::get_if<std::string>(&outcome)) {
      error = std::move(*text);
      break;
    }
    last = std::get<Tick>(outcome);
    if (last == Tick::grabbed) pacer.grabbed(lastTick);
  }
  grabber.reset();  // the X connection closes on the thread that used it
  shared->run->finish(error);
}

}  // namespace

X11CaptureStream::X11CaptureStream(std::optional<std::string> displayName, DisplayId display,
                                   CaptureConfiguration configuration,
                                   std::shared_ptr<Executor> frameQueue,
                                   CaptureStreamCallbacks callbacks,
                                   std::function<void(const std::string&)> onSlowPath)
    : displayName_(std::move(displayName)),
      display_(display),
      shared_(std::make_shared<Shared>(configuration, std::move(frameQueue), std::move(callbacks),
                                       std::move(onSlowPath))) {}

X11CaptureStream::~X11CaptureStream() {
  // The thread ends, then thread_ joins it.
  shared_->run->abandon();
}

void X11CaptureStream::start(std::function<void(std::optional<std::string>)> completion) {
  if (!shared_->run->claimStart(completion)) return;
  auto opened = Grabber::open(displayName_, display_, shared_);
  if (auto* error = std::get_if<std::string>(&opened)) {
    completion(*error);
    return;
  }
  if (!shared_->run->markRunning(completion)) return;
  thread_.launch(runCapture, shared_, std::move(std::get<std::unique_ptr<Grabber>>(opened)));
  completion(std::nullopt);
}

void X11CaptureStream::stop(std::function<void()> completion) {
  shared_->run->stop(std::move(completion));
}

X11CaptureStream::Statistics X11CaptureStream::statistics() const {
  return {shared_->run->complete(), shared_->idle.load(), shared_->dropped.load(),
          shared_->allocations.load(), shared_->sharedMemory.load()};
}

}  // namespace orvel
