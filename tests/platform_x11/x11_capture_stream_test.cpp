// Before any X11 header, which defines None and Bool as macros.
#include <gtest/gtest.h>

#include "platform/x11/x11_capture_stream.hpp"

#include <X11/extensions/XTest.h>
#include <gmock/gmock.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/runtime/clock.hpp"
#include "core/runtime/manual_executor.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/pixels/nv12_converter.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_screen_capture.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::expectedYuv;
using testing::Painter;
using testing::sample;
using testing::waitUntil;
using testing::Xvfb;

constexpr int screenWidth = 4096;
constexpr int screenHeight = 3072;

// System V shared-memory segments that process pid created and that still exist.
int segmentsOf(pid_t pid) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the column names
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string key, id, perms, size;
    pid_t creator = 0;
    if (fields >> key >> id >> perms >> size >> creator && creator == pid) ++count;
  }
  return count;
}

// From now on shmat fails in this process (and threads it starts) as when mapping fails.
bool refuseShmat() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_shmat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOMEM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Ends a forked child: its failures since the first part counted go to stderr, where the
// parent's death test shows them, and decide the exit status.
[[noreturn]] void exitWithFailuresSince(int first) {
  const auto& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  bool failed = false;
  for (int i = first; i < result.total_part_count(); ++i) {
    const auto& part = result.GetTestPartResult(i);
    if (!part.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                 part.line_number(), part.summary());
  }
  std::fflush(stderr);
  std::_Exit(failed ? 1 : 0);
}

// The frame is byte for byte what a conversion of the whole screen of display gives.
::testing::AssertionResult isTheScreen(const PixelBuffer& frame, Display* display) {
  const auto size = testing::rootSize(display);
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(size.width),
                static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
  if (!image) return ::testing::AssertionFailure() << "cannot read the screen";
  PixelBuffer whole(size.width, size.height);
  convertBgrxToNv12(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line,
                    whole);
  XDestroyImage(image);
  if (frame.width() != whole.width() || frame.height() != whole.height()) {
    return ::testing::AssertionFailure() << "a frame of " << frame.width() << "x" << frame.height();
  }
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane) {
    for (int row = 0; row < whole.rows(plane); ++row) {
      if (std::memcmp(frame.plane(plane) + row * frame.stride(plane),
                      whole.plane(plane) + row * whole.stride(plane),
                      static_cast<std::size_t>(whole.rowBytes(plane))) != 0) {
        return ::testing::AssertionFailure() << "plane " << plane << " row " << row << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Luma and chroma rows outside rows (luma rows) in which now differs from before.
int rowsChangedOutside(const PixelBuffer& before, const PixelBuffer& now,
                       const std::vector<RowBand>& rows) {
  if (before.width() != now.width() || before.height() != now.height()) return now.height();
  const auto inside = [&](int y) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const RowBand& band) { return y >= band.top && y < band.bottom; });
  };
  int changed = 0;
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane)
    for (int y = 0; y < now.rows(plane); ++y) {
      const int luma = plane == 0 ? y : 2 * y;
      if (inside(luma) || (plane == 1 && inside(luma + 1))) continue;
      changed += std::memcmp(before.plane(plane) + y * before.stride(plane),
                             now.plane(plane) + y * now.stride(plane),
                             static_cast<std::size_t>(now.rowBytes(plane))) != 0;
    }
  return changed;
}

class X11CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    painter_ = std::make_unique<Painter>(server_->name());
    capture_ = makeCapture(server_->name());
  }

  static std::shared_ptr<X11ScreenCapture> makeCapture(const std::string& name,
                                                       std::shared_ptr<Log> log = nullptr) {
    auto opened = X11Connection::open(name);
    return std::make_shared<X11ScreenCapture>(
        std::move(std::get<std::unique_ptr<X11Connection>>(opened)), name, std::move(log));
  }

  DisplayId display() {
    auto displays = std::get<std::vector<CaptureDisplay>>(capture_->shareableDisplays());
    EXPECT_EQ(displays.size(), 1u);
    return displays.at(0).displayID;
  }

  // A started stream whose frames (unless onFrame takes them) and error land in this fixture.
  std::shared_ptr<X11CaptureStream> startStream(CaptureConfiguration configuration,
                                                const std::shared_ptr<X11ScreenCapture>& capture,
                                                DisplayId id,
                                                std::function<void(CapturedFrame)> onFrame = {}) {
    CaptureStreamCallbacks callbacks;
    callbacks.onFrame = std::move(onFrame);
    if (!callbacks.onFrame) {
      callbacks.onFrame = [this](CapturedFrame frame) {
        std::lock_guard lock(mutex_);
        ++frameCount_;
        // The encoder reads only the rows a frame says changed since the one before.
        if (const auto* rows = last_.buffer ? frame.change.rowsSince(last_.change) : nullptr) {
          ++framesWithRows_;
          rowsChangedOutsideTheirBands_ += rowsChangedOutside(*last_.buffer, *frame.buffer, *rows);
        }
        last_ = std::move(frame);
      };
    }
    callbacks.onStopWithError = [this](const std::string& error) {
      std::lock_guard lock(mutex_);
      errors_.push_back(error);
    };
    auto made = capture->makeStream(id, configuration, queue_, callbacks);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<CaptureStream>>(made));
    auto stream =
        std::static_pointer_cast<X11CaptureStream>(std::get<std::shared_ptr<CaptureStream>>(made));
    std::optional<std::string> startError = "not called";
    stream->start([&](std::optional<std::string> error) { startError = std::move(error); });
    EXPECT_EQ(startError, std::nullopt);
    return stream;
  }

  void stopStream(CaptureStream& stream) {
    bool stopped = false;
    stream.stop([&] { stopped = true; });
    EXPECT_TRUE(waitUntil([&] { queue_->runUntilIdle(); }, [&] { return stopped; }));
  }

  std::size_t frameCount() {
    std::lock_guard lock(mutex_);
    return frameCount_;
  }
  CapturedFrame lastFrame() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  bool waitForFrames(std::size_t count) {
    return waitUntil([&] { queue_->runUntilIdle(); }, [&] { return frameCount() >= count; });
  }

  // Two streams of the X server at name, run where MIT-SHM cannot be used; none may leave a
  // shared-memory segment behind.
  void readWithoutSharedMemory(const std::string& name, bool shmatFails) {
    const int segments = segmentsOf(::getpid());
    if (shmatFails) {
      ASSERT_TRUE(refuseShmat());
    }
    [&] {
      Painter painter(name);
      painter.fill(0, 0, 1280, 720, 0x336699);
      painter.fill(100, 50, 200, 101, 0xff8000);
      auto log = std::make_shared<FakeLog>();
      auto capture = makeCapture(name, log);
      const auto id =
          std::get<std::vector<CaptureDisplay>>(capture->shareableDisplays()).at(0).displayID;
      CaptureConfiguration configuration{1280, 720};
      configuration.showsCursor = false;
      for (int run = 0; run < 2; ++run) {
        auto stream = startStream(configuration, capture, id);
        ASSERT_TRUE(waitForFrames(1));
        EXPECT_TRUE(isTheScreen(*lastFrame().buffer, painter.display()));
        EXPECT_FALSE(stream->statistics().sharedMemory);
        // Changes keep coming.
        painter.fill(640, 360 + run, 64, 64, 0xffffff - run);
        ASSERT_TRUE(waitUntil([&] { queue_->runUntilIdle(); },
                              [&] { return isTheScreen(*lastFrame().buffer, painter.display()); }));
        stopStream(*stream);
        frameCount_ = 0;
      }
      // Once per capture, not per stream.
      EXPECT_THAT(log->lines(), ::testing::ElementsAre(::testing::HasSubstr("XGetImage")));
    }();
    last_ = {};
    EXPECT_EQ(segmentsOf(::getpid()), segments);
  }

  static Xvfb* server_;
  std::unique_ptr<Painter> painter_;
  std::shared_ptr<X11ScreenCapture> capture_;
  const std::shared_ptr<ManualExecutor> queue_ = std::make_shared<ManualExecutor>();
  std::mutex mutex_;
  std::size_t frameCount_ = 0;
  CapturedFrame last_;  // only the latest, so that buffers go back to the pool
  int framesWithRows_ = 0;
  int rowsChangedOutsideTheirBands_ = 0;
  std::vector<std::string> errors_;
};

Xvfb* X11CaptureTest::server_ = nullptr;

TEST_F(X11CaptureTest, ReadsTheRootWindowAndSharesTheDisplay) {
  EXPECT_TRUE(capture_->preflightAccess());
  const auto displays = std::get<std::vector<CaptureDisplay>>(capture_->shareableDisplays());
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].width, screenWidth);
  EXPECT_EQ(displays[0].height, screenHeight);
  CaptureConfiguration configuration{640, 480};
  EXPECT_TRUE(std::holds_alternative<std::string>(
      capture_->makeStream(displays[0].displayID + 1, configuration, queue_, {})));
  configuration.width = 0;
  EXPECT_TRUE(std::holds_alternative<std::string>(
      capture_->makeStream(displays[0].displayID, configuration, queue_, {})));
}

TEST_F(X11CaptureTest, FramesCarryTheScreenInBt709VideoRange) {
  // Boxes of 512 pixels stay uniform in their middle at every scale below.
  const unsigned long colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff,
                                   0x808080, 0xffff00, 0x00ffff, 0xff00ff};
  for (int i = 0; i < 8; ++i) painter_->fill(i * 512, 0, 512, 512, colours[i]);
  painter_->fill(0, 512, 512, 512, 0x336699);

  // libyuv's ARGB column filter weighs with 7 bits and loses about 1 % at fractional scales.
  struct Case {
    int width;
    int height;
    int tolerance;
  };
  for (const Case size :
       {Case{screenWidth, screenHeight, 1}, Case{1024, 768, 1}, Case{1366, 1026, 3}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    frameCount_ = 0;
    CaptureConfiguration configuration{size.width, size.height};
    configuration.showsCursor = false;
    auto stream = startStream(configuration, capture_, display());
    ASSERT_TRUE(waitForFrames(1));
    stopStream(*stream);
    const auto frame = lastFrame();
    ASSERT_EQ(frame.status, FrameStatus::complete);
    ASSERT_TRUE(frame.buffer);
    // The host's diagnostics report what reading and converting cost per frame.
    EXPECT_GT(frame.cost.grab.count(), 0);
    EXPECT_GT(frame.cost.convert.count(), 0);
    EXPECT_EQ(frame.buffer->width(), size.width);
    EXPECT_EQ(frame.buffer->height(), size.height);
    auto check = [&](int screenX, int screenY, unsigned long rgb) {
      const auto want = expectedYuv(rgb);
      const auto got = sample(*frame.buffer, screenX * size.width / screenWidth,
                              screenY * size.height / screenHeight);
      EXPECT_NEAR(got.y, want.y, size.tolerance) << std::hex << rgb;
      EXPECT_NEAR(got.u, want.u, size.tolerance) << std::hex << rgb;
      EXPECT_NEAR(got.v, want.v, size.tolerance) << std::hex << rgb;
    };
    for (int i = 0; i < 8; ++i) check(i * 512 + 256, 256, colours[i]);
    check(256, 768, 0x336699);
    check(2048, 2048, 0x000000);
  }
}

TEST_F(X11CaptureTest, StillScreenIsIdleAndEveryMoveGivesACompleteFrame) {
  CaptureConfiguration configuration{1024, 768};
  configuration.showsCursor = false;
  auto stream = startStream(configuration, capture_, display());
  ASSERT_TRUE(waitForFrames(1));
  ASSERT_TRUE(
      waitUntil([&] { queue_->runUntilIdle(); }, [&] { return stream->statistics().idle >= 10; }));
  EXPECT_EQ(frameCount(), 1u);
  EXPECT_EQ(stream->statistics().complete, 1u);

  for (int step = 1; step <= 5; ++step) {
    SCOPED_TRACE(step);
    painter_->fill((step - 1) * 400, 1200, 400, 400, 0x000000);
    painter_->fill(step * 400, 1200, 400, 400, 0xffffff);
    const auto before = frameCount();
    ASSERT_TRUE(waitForFrames(before + 1));
    // The move may straddle two grabs; the last frame shows where it ended.
    ASSERT_TRUE(waitUntil(
        [&] { queue_->runUntilIdle(); },
        [&] { return sample(*lastFrame().buffer, (step * 400 + 200) / 4, 1400 / 4).y == 235; }));
    EXPECT_EQ(sample(*lastFrame().buffer, ((step - 1) * 400 + 200) / 4, 1400 / 4).y, 16);
  }
  EXPECT_LE(stream->statistics().bufferAllocations, configuration.queueDepth + 2);

  // A second stream keeps running: once it has grabbed the next paint and ticked a few times
  // more, a first stream still grabbing would have delivered the paint too.
  std::shared_ptr<const PixelBuffer> controlFrame;  // guarded by mutex_
  auto control = startStream(configuration, capture_, display(), [this, &controlFrame](auto f) {
    std::lock_guard lock(mutex_);
    controlFrame = std::move(f.buffer);
  });
  stopStream(*stream);
  const auto delivered = frameCount();
  const auto grabbed = stream->statistics().complete;
  painter_->fill(0, 0, 100, 100, 0xffffff);
  ASSERT_TRUE(waitUntil([&] { queue_->runUntilIdle(); },
                        [&] {
                          std::lock_guard lock(mutex_);
                          return controlFrame && sample(*controlFrame, 12, 12).y == 235;
                        }));
  const auto idle = control->statistics().idle;
  ASSERT_TRUE(waitUntil([&] { queue_->runUntilIdle(); },
                        [&] { return control->statistics().idle >= idle + 3; }));
  EXPECT_EQ(frameCount(), delivered);
  EXPECT_EQ(stream->statistics().complete, grabbed);
  stopStream(*control);
}

// At the screen's own size only the rows that changed are read again; every frame must still
// be the whole screen, and the cursor must leave no trail where it was painted before.
TEST_F(X11CaptureTest, ChangedRowsAloneStillGiveTheWholeScreen) {
  for (const bool cursor : {false, true}) {
    SCOPED_TRACE(cursor ? "cursor shown" : "no cursor");
    painter_->fill(0, 0, screenWidth, screenHeight, 0x000000);
    std::vector<std::pair<int, int>> pointer = {{3000, 100}};
    XTestFakeMotionEvent(painter_->display(), 0, 3000, 100, CurrentTime);
    XSync(painter_->display(), False);
    CaptureConfiguration configuration{screenWidth, screenHeight};
    configuration.showsCursor = cursor;
    auto stream = startStream(configuration, capture_, display());
    ASSERT_TRUE(waitForFrames(1));
    struct Box {
      int x, y, width, height;
      unsigned long rgb;
    };
    // Odd rows and heights, bands close together and far apart.
    for (const Box& box : {Box{100, 301, 300, 1, 0xff0000}, Box{900, 1201, 200, 77, 0x00ff00},
                           Box{950, 1290, 64, 64, 0x2040ff}, Box{3000, 3071, 96, 1, 0xffffff},
                           Box{0, 0, 64, 3, 0x808080}}) {
      SCOPED_TRACE(box.y);
      const auto before = stream->statistics().complete;
      painter_->fill(box.x, box.y, box.width, box.height, box.rgb);
      if (cursor) {
        // Beside the box, clear of the place the box is checked at.
        pointer.emplace_back(std::min(box.x + box.width + 200, screenWidth - 1), box.y);
        XTestFakeMotionEvent(painter_->display(), 0, pointer.back().first, pointer.back().second,
                             CurrentTime);
        XSync(painter_->display(), False);
      }
      const auto expected = expectedYuv(box.rgb).y;
      ASSERT_TRUE(
          waitUntil([&] { queue_->runUntilIdle(); },
                    [&] {
                      // The fixed-point rows may round one step away from the reference.
                      return stream->statistics().complete > before &&
                             std::abs(sample(*lastFrame().buffer, box.x + box.width - 1, box.y).y -
                                      expected) <= 1;
                    }));
    }
    // Settled: a few idle ticks with nothing new.
    const auto idle = stream->statistics().idle;
    ASSERT_TRUE(waitUntil([&] { queue_->runUntilIdle(); },
                          [&] { return stream->statistics().idle >= idle + 3; }));
    queue_->runUntilIdle();
    const auto frame = lastFrame();
    EXPECT_TRUE(stream->statistics().sharedMemory);
    stopStream(*stream);
    EXPECT_GE(framesWithRows_, 3);
    EXPECT_EQ(rowsChangedOutsideTheirBands_, 0);
    framesWithRows_ = 0;

    if (!cursor) {
      EXPECT_TRUE(isTheScreen(*frame.buffer, painter_->display()));
    } else {
      // Only the pointer's last place shows it.
      for (std::size_t i = 0; i < pointer.size(); ++i) {
        const auto [x, y] = pointer[i];
        int brightest = 0;
        for (int dy = -8; dy <= 8; ++dy)
          for (int dx = -8; dx <= 8; ++dx)
            if (x + dx >= 0 && x + dx < screenWidth && y + dy >= 0 && y + dy < screenHeight)
              brightest = std::max(brightest, sample(*frame.buffer, x + dx, y + dy).y);
        if (i + 1 < pointer.size())
          EXPECT_EQ(brightest, 16) << "a trail at " << x << "," << y;
        else
          EXPECT_GT(brightest, 100) << "no cursor at " << x << "," << y;
      }
    }
  }
}

TEST_F(X11CaptureTest, FullFrameQueueDropsAtTheSource) {
  CaptureConfiguration configuration{1024, 768};
  configuration.queueDepth = 2;
  configuration.showsCursor = false;
  const auto started = std::chrono::steady_clock::now();
  auto stream = startStream(configuration, capture_, display());
  int x = 0;
  // Nothing runs the queue, so new content soon finds it full.
  ASSERT_TRUE(waitUntil([&] { painter_->fill(x++ % 4000, 2000, 64, 64, 0xff0000); },
                        [&] { return stream->statistics().dropped >= 3; }));
  // While the queue is full the recorded damage waits for it, once an interval, not in a spin.
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_LE(stream->statistics().dropped, elapsed / configuration.minimumFrameInterval + 3);
  EXPECT_EQ(queue_->pendingCount(), 2u);
  queue_->runUntilIdle();
  EXPECT_EQ(frameCount(), 2u);
  stopStream(*stream);
}

TEST_F(X11CaptureTest, AChangeIsGrabbedWhenItComesOnceTheFrameBeforeIsAnIntervalOld) {
  CaptureConfiguration configuration{1024, 768};
  configuration.showsCursor = false;
  configuration.minimumFrameInterval = std::chrono::seconds(1);
  auto stream = startStream(configuration, capture_, display());
  ASSERT_TRUE(waitForFrames(1));
  // An idle tick comes an interval after the first frame.
  ASSERT_TRUE(
      waitUntil([&] { queue_->runUntilIdle(); }, [&] { return stream->statistics().idle >= 1; }));
  const auto painted = std::chrono::nanoseconds(monotonicNanos());
  painter_->fill(0, 0, 64, 64, 0xffffff);
  ASSERT_TRUE(waitForFrames(2));
  // Not at the next tick, an interval on.
  EXPECT_LT(lastFrame().presentationTime - painted, configuration.minimumFrameInterval / 2);
  stopStream(*stream);
}

TEST_F(X11CaptureTest, CursorIsDrawnExactlyWhenShown) {
  XTestFakeMotionEvent(painter_->display(), 0, 1000, 1000, CurrentTime);
  XSync(painter_->display(), False);
  for (const bool shows : {true, false}) {
    SCOPED_TRACE(shows ? "shown" : "hidden");
    frameCount_ = 0;
    CaptureConfiguration configuration{2048, 1536};
    configuration.showsCursor = shows;
    auto stream = startStream(configuration, capture_, display());
    ASSERT_TRUE(waitForFrames(1));
    stopStream(*stream);
    const auto frame = lastFrame();
    int brightest = 0;
    for (int y = 480; y < 520; ++y) {
      for (int x = 480; x < 520; ++x)
        brightest = std::max(brightest, sample(*frame.buffer, x, y).y);
    }
    if (shows) {
      EXPECT_GT(brightest, 100);
    } else {
      EXPECT_EQ(brightest, 16);
    }
  }
}

TEST_F(X11CaptureTest, LostServerStopsTheStreamWithAnError) {
  Xvfb doomed("1280x720x24");
  auto capture = makeCapture(doomed.name());
  const auto id =
      std::get<std::vector<CaptureDisplay>>(capture->shareableDisplays()).at(0).displayID;
  CaptureConfiguration configuration{640, 360};
  auto stream = startStream(configuration, capture, id);
  ASSERT_TRUE(waitForFrames(1));
  doomed.kill();
  ASSERT_TRUE(waitUntil([&] { queue_->runUntilIdle(); },
                        [&] {
                          std::lock_guard lock(mutex_);
                          return !errors_.empty();
                        }));
  EXPECT_EQ(errors_.at(0), "Lost the connection to X display " + doomed.name());
  stopStream(*stream);
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_FALSE(capture->preflightAccess());
}

// A display over the network, or an X server in another IPC namespace (a container), cannot
// attach this process's shared memory; frames then come through XGetImage. Runs in a child, so
// that refusing shmat and counting the segments this process made concern this case alone.
TEST_F(X11CaptureTest, WithoutSharedMemoryFramesComeThroughXGetImageAndNoSegmentIsLeft) {
  struct Case {
    const char* name;
    bool serverInOwnIpcNamespace;
    bool shmatFails;
  };
  for (const Case c : {Case{"server in another IPC namespace", true, false},
                       Case{"shmat fails here", false, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> launcher;
    if (c.serverInOwnIpcNamespace) {
      launcher = ::geteuid() == 0
                     ? std::vector<std::string>{"unshare", "--ipc"}
                     : std::vector<std::string>{"unshare", "--user", "--map-root-user", "--ipc"};
    }
    Xvfb server("1280x720x24", launcher);
    const int parts =
        ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    EXPECT_EXIT(
        {
          readWithoutSharedMemory(server.name(), c.shmatFails);
          exitWithFailuresSince(parts);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace orvel
