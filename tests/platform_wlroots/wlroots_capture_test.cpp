#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/runtime/clock.hpp"
#include "core/runtime/manual_executor.hpp"
#include "platform/pixels/nv12_converter.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "platform/wlroots/wlr_screencopy_capture.hpp"
#include "platform/wlroots/wlroots_capture_stream.hpp"
#include "platform/wlroots/wlroots_screen_capture.hpp"
#include "tests/support/captured_frames.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sway_desktop.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

using testing::CapturedFrames;
using testing::ChildProcess;
using testing::SwayDesktop;
using testing::TemporaryFolder;
using testing::waitUntil;

constexpr int outputWidth = 1280;
constexpr int outputHeight = 720;
// A floating window of a known colour at a known place: a change of part of the output.
constexpr DamageRectangle window{200, 150, 320, 200};
const std::string windowConfig =
    "for_window [app_id=\"orvel-paint\"] floating enable, resize set " +
    std::to_string(window.width) + " " + std::to_string(window.height) + ", move position " +
    std::to_string(window.x) + " " + std::to_string(window.y);

// A terminal filled with one colour in the window's place. It prints a line of text when told:
// a change inside a window already shown (sway damages the whole output when a window opens).
class PaintedWindow {
 public:
  explicit PaintedWindow(const SwayDesktop& desktop) {
    const auto fifo = (folder_.path() / "text").string();
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    terminal_ = std::make_unique<ChildProcess>(
        "foot",
        std::vector<std::string>{"--app-id", "orvel-paint", "-o", "colors.background=cc3322", "sh",
                                 "-c", "cat \"$0\"; exec sleep 60", fifo},
        desktop.environment());
  }

  // Blocks until the terminal's shell reads the text.
  bool printText() {
    std::ofstream out(folder_.path() / "text");
    out << "##########";
    return static_cast<bool>(out);
  }

 private:
  const TemporaryFolder folder_;
  std::unique_ptr<ChildProcess> terminal_;
};

// grim's picture of the output, in NV12 through the same converter.
std::unique_ptr<PixelBuffer> grimPicture(const SwayDesktop& desktop) {
  const TemporaryFolder folder;
  const auto path = (folder.path() / "grim.png").string();
  ChildProcess grim("grim", {path}, desktop.environment());
  if (grim.waitForExit(std::chrono::seconds(20)) != 0) return nullptr;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return nullptr;
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgrx(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bgrx.data(), 0, nullptr)) return nullptr;
  const int width = static_cast<int>(image.width);
  auto out = std::make_unique<PixelBuffer>(width, static_cast<int>(image.height));
  convertBgrxToNv12(bgrx.data(), width * 4, *out);
  return out;
}

// Over both planes; infinity when equal.
double psnr(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 0;
  double squares = 0;
  double count = 0;
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane)
    for (int row = 0; row < a.rows(plane); ++row)
      for (int column = 0; column < a.rowBytes(plane); ++column) {
        const double d = a.plane(plane)[row * a.stride(plane) + column] -
                         b.plane(plane)[row * b.stride(plane) + column];
        squares += d * d;
        ++count;
      }
  return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * count / squares);
}

std::uint8_t luma(const PixelBuffer& picture, int x, int y) {
  return picture.plane(0)[y * picture.stride(0) + x];
}

class WlrootsCaptureStreamTest : public ::testing::Test, protected CapturedFrames {
 protected:
  WlrootsCaptureStreamTest() : CapturedFrames(std::chrono::milliseconds(300)) {}

  void SetUp() override {
    ::testing::Test::RecordProperty("swayStartupMs", static_cast<int>(desktop_.startup().count()));
    auto opened = WlrootsScreenCapture::open(desktop_.socketPath());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WlrootsScreenCapture>>(opened))
        << std::get<std::string>(opened);
    capture_ = std::move(std::get<std::unique_ptr<WlrootsScreenCapture>>(opened));
    ASSERT_TRUE(capture_->preflightAccess());
    const auto displays = capture_->shareableDisplays();
    ASSERT_TRUE(std::holds_alternative<std::vector<CaptureDisplay>>(displays));
    const auto& list = std::get<std::vector<CaptureDisplay>>(displays);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width, outputWidth);
    EXPECT_EQ(list[0].height, outputHeight);
    CaptureConfiguration configuration;
    configuration.width = outputWidth;
    configuration.height = outputHeight;
    auto made = capture_->makeStream(list[0].displayID, configuration, queue_, callbacks());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CaptureStream>>(made))
        << std::get<std::string>(made);
    stream_ = std::get<std::shared_ptr<CaptureStream>>(made);
    std::optional<std::string> startError = "not answered";
    stream_->start([&](std::optional<std::string> error) { startError = std::move(error); });
    ASSERT_EQ(startError, std::nullopt);
  }

  void TearDown() override {
    if (!stream_) return;
    bool stopped = false;
    stream_->stop([&] { stopped = true; });
    EXPECT_TRUE(waitUntil([&] { queue_->runUntilIdle(); }, [&] { return stopped; }));
    EXPECT_EQ(streamError(), std::nullopt);
  }

  SwayDesktop desktop_{outputWidth, outputHeight, "#336699", windowConfig};
  std::unique_ptr<WlrootsScreenCapture> capture_;
  std::shared_ptr<CaptureStream> stream_;
};

// The whole first frame, then a frame of which only the window's rows were converted again:
// both show what grim shows.
TEST_F(WlrootsCaptureStreamTest, FramesMatchGrimBeforeAndAfterAPartialChange) {
  ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
  waitForStillness();
  auto still = grimPicture(desktop_);
  ASSERT_TRUE(still);
  EXPECT_GE(psnr(*lastFrame(), *still), 45.0);

  const auto background = luma(*still, 10, 10);
  PaintedWindow terminal(desktop_);
  const int centreX = window.x + window.width / 2;
  const int centreY = window.y + window.height / 2;
  ASSERT_TRUE(waitForFrame(
      [&](const PixelBuffer& frame) { return luma(frame, centreX, centreY) != background; }));
  waitForStillness();
  const auto shown = lastFrame();
  ASSERT_TRUE(terminal.printText());
  ASSERT_TRUE(waitForFrame([&](const PixelBuffer& frame) { return &frame != shown.get(); }));
  waitForStillness();
  auto changed = grimPicture(desktop_);
  ASSERT_TRUE(changed);
  EXPECT_LT(psnr(*shown, *changed), 45.0);
  EXPECT_GE(psnr(*lastFrame(), *changed), 45.0);
}

TEST_F(WlrootsCaptureStreamTest, StillScreenSendsNothingAfterItsFirstFrame) {
  ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
  waitForStillness();
  const auto seen = frameCount();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    queue_->runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(frameCount(), seen);
}

// While a frame waits on the frame queue no other is asked for, however much changes.
TEST_F(WlrootsCaptureStreamTest, OneFrameInFlight) {
  ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
  auto* stream = dynamic_cast<WlrootsCaptureStream*>(stream_.get());
  ASSERT_NE(stream, nullptr);
  const ChildProcess busy("foot", {"sh", "-c", "while :; do printf x; sleep 0.01; done"},
                          desktop_.environment());
  const auto posted = stream->statistics().complete;
  ASSERT_TRUE(waitUntil([] {}, [&] { return stream->statistics().complete > posted; }));
  // The queue is not run meanwhile: the frame posted stays there.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(stream->statistics().complete, posted + 1);
  const auto seen = frameCount();
  ASSERT_TRUE(waitUntil([&] { queue_->runUntilIdle(); }, [&] { return frameCount() > seen + 2; }));
}

TEST_F(WlrootsCaptureStreamTest, LostCompositorStopsTheStreamWithAnError) {
  ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
  desktop_.kill();
  ASSERT_TRUE(
      waitUntil([&] { queue_->runUntilIdle(); }, [&] { return streamError().has_value(); }));
  const auto error = *streamError();
  EXPECT_NE(error.find("lost"), std::string::npos) << error;
  forgetStreamError();
}

// The seam on its own: the damage that comes with the frame after a change covers the change
// and not the whole output.
TEST(WlrScreencopyCaptureTest, DamageCoversTheChange) {
  const SwayDesktop desktop(outputWidth, outputHeight, "#336699", windowConfig);
  auto opened = WaylandConnection::open(desktop.socketPath());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WaylandConnection>>(opened));
  auto& connection = *std::get<std::unique_ptr<WaylandConnection>>(opened);
  ASSERT_TRUE(connection.screencopy());
  ASSERT_EQ(connection.outputs().size(), 1u);
  WlrScreencopyCapture capture(connection, connection.outputs()[0]->id, false);
  std::vector<OutputFrame> frames;
  std::vector<std::uint32_t> before;  // the pixels of the frame before the last
  std::vector<std::uint32_t> pixels;  // the pixels of the last frame, row after row
  std::optional<std::string> failure;
  capture.onFrame = [&](const OutputFrame& frame) {
    frames.push_back(frame);
    before = std::move(pixels);
    pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y)
      std::memcpy(&pixels[static_cast<std::size_t>(y) * frame.width],
                  frame.pixels + static_cast<std::ptrdiff_t>(frame.stride) * y, 4 * frame.width);
  };
  const auto red = [&](int x, int y) { return (pixels[y * outputWidth + x] >> 16) & 0xff; };
  capture.onFailed = [&](const std::string& error) { failure = error; };
  const auto askedFirst = std::chrono::steady_clock::now();
  const auto nextFrame = [&] {
    const auto count = frames.size();
    capture.requestFrame();
    return waitUntil([&] { connection.dispatch(-1, 50); },
                     [&] { return failure || frames.size() > count; });
  };
  ASSERT_TRUE(nextFrame());
  ::testing::Test::RecordProperty(
      "firstFrameMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - askedFirst)
                                           .count()));
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_EQ(frames[0].width, outputWidth);
  EXPECT_EQ(frames[0].height, outputHeight);
  // The background may come after the first frame, the window's colour after it opened.
  while (red(10, 10) != 0x33) {
    ASSERT_TRUE(nextFrame());
    ASSERT_EQ(failure, std::nullopt);
  }
  PaintedWindow terminal(desktop);
  while (red(window.x + window.width / 2, window.y + window.height / 2) != 0xcc) {
    ASSERT_TRUE(nextFrame());
    ASSERT_EQ(failure, std::nullopt);
  }

  const auto beforeChange = monotonicNanos();
  ASSERT_TRUE(terminal.printText());
  ASSERT_TRUE(nextFrame());
  const auto arrived = monotonicNanos();
  ASSERT_EQ(failure, std::nullopt);
  const auto& frame = frames.back();
  // Shown after the change was made and before it got here, on this process's clock.
  EXPECT_GE(frame.shownNanos, beforeChange);
  EXPECT_LE(frame.shownNanos, arrived);
  ASSERT_FALSE(frame.wholeDamage);
  ASSERT_FALSE(frame.damage.empty());
  int changes = 0;
  for (int y = 0; y < outputHeight; ++y)
    for (int x = 0; x < outputWidth; ++x) {
      const auto i = static_cast<std::size_t>(y) * outputWidth + x;
      if ((before[i] & 0xffffff) == (pixels[i] & 0xffffff)) continue;
      ++changes;
      const bool covered = std::any_of(frame.damage.begin(), frame.damage.end(), [&](auto& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      });
      ASSERT_TRUE(covered) << "pixel " << x << "," << y << " changed outside the damage";
    }
  EXPECT_GT(changes, 0);
  for (const auto& r : frame.damage) EXPECT_LT(r.width * r.height, outputWidth * outputHeight / 4);
}

}  // namespace
}  // namespace orvel
