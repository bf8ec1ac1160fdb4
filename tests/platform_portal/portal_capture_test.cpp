#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/runtime/manual_executor.hpp"
#include "platform/portal/portal_capture_stream.hpp"
#include "platform/portal/portal_screen_capture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/gnome_desktop.hpp"
#include "tests/support/mutter_keyboard.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::GnomeDesktop;
using testing::MutterKeyboard;

constexpr int monitorWidth = 1280;
constexpr int monitorHeight = 720;

template <typename Step, typename Condition>
bool waitUntil(Step step, Condition condition,
               std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Test-only: answers the portal's dialogs with these keys, again and again (the dialog comes
// at a time nobody announces) until dropped.
class DialogAnswer {
 public:
  DialogAnswer(const std::string& busAddress, std::vector<std::vector<unsigned>> keys)
      : keyboard_(busAddress), thread_([this, keys] {
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            for (const auto& chord : keys)
              if (!done_) keyboard_.press(chord);
          }
        }) {}
  ~DialogAnswer() {
    done_ = true;
    thread_.join();
  }

 private:
  MutterKeyboard keyboard_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Tab moves into the monitor list, which selects its row; Alt+S is the Share button's mnemonic.
// Neither harms the dialog when pressed again or before it shows.
const std::vector<std::vector<unsigned>> share = {{XKB_KEY_Tab}, {XKB_KEY_Alt_L, XKB_KEY_s}};
const std::vector<std::vector<unsigned>> refuse = {{XKB_KEY_Escape}};

class PortalCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = new GnomeDesktop(monitorWidth, monitorHeight); }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    PortalCaptureOptions options;
    options.busAddress = desktop_->busAddress();
    options.restoreToken = token_;
    options.onRestoreToken = [this](const std::string& token) {
      std::lock_guard lock(mutex_);
      tokens_.push_back(token);
    };
    auto opened = PortalScreenCapture::open(options);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PortalScreenCapture>>(opened))
        << std::get<std::string>(opened);
    capture_ = std::move(std::get<std::unique_ptr<PortalScreenCapture>>(opened));
  }

  void TearDown() override {
    if (!stream_) return;
    bool stopped = false;
    stream_->stop([&] { stopped = true; });
    EXPECT_TRUE(waitUntil([&] { queue_->runUntilIdle(); }, [&] { return stopped; }));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(error_, std::nullopt);
  }

  // Starts a stream of the shared monitor while keys answer any dialog; the start's error.
  std::optional<std::string> startStream(const std::vector<std::vector<unsigned>>& keys) {
    CaptureConfiguration configuration;
    configuration.width = monitorWidth;
    configuration.height = monitorHeight;
    CaptureStreamCallbacks callbacks;
    callbacks.onFrame = [this](CapturedFrame frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
    };
    callbacks.onStopWithError = [this](const std::string& error) {
      std::lock_guard lock(mutex_);
      error_ = error;
    };
    auto made =
        capture_->makeStream(PortalScreenCapture::sharedMonitor, configuration, queue_, callbacks);
    if (auto* error = std::get_if<std::string>(&made)) return *error;
    stream_ = std::get<std::shared_ptr<CaptureStream>>(made);
    // Shared with the completion, which may come after this gave up waiting.
    struct Answered {
      std::mutex mutex;
      std::optional<std::optional<std::string>> result;
    };
    auto answered = std::make_shared<Answered>();
    std::unique_ptr<DialogAnswer> answer;
    if (!keys.empty()) answer = std::make_unique<DialogAnswer>(desktop_->busAddress(), keys);
    stream_->start([answered](std::optional<std::string> error) {
      std::lock_guard lock(answered->mutex);
      answered->result = std::move(error);
    });
    const bool done = waitUntil([] {},
                                [&] {
                                  std::lock_guard lock(answered->mutex);
                                  return answered->result.has_value();
                                },
                                std::chrono::seconds(30));
    answer.reset();
    if (!done) return "no answer from the portal";
    std::lock_guard lock(answered->mutex);
    return *answered->result;
  }

  std::size_t frameCount() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  std::shared_ptr<const PixelBuffer> lastFrame() {
    std::lock_guard lock(mutex_);
    return frames_.empty() ? nullptr : frames_.back().buffer;
  }
  bool waitForFrame(const std::function<bool(const PixelBuffer&)>& condition) {
    return waitUntil([&] { queue_->runUntilIdle(); },
                     [&] {
                       const auto last = lastFrame();
                       return last && condition(*last);
                     });
  }
  // Frames until none came for a while: the screen is still.
  void waitForStillness() {
    std::size_t seen = frameCount();
    auto quietSince = std::chrono::steady_clock::now();
    waitUntil([&] { queue_->runUntilIdle(); },
              [&] {
                if (frameCount() != seen) {
                  seen = frameCount();
                  quietSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quietSince >
                       std::chrono::milliseconds(500);
              });
  }

  static GnomeDesktop* desktop_;
  // The newest restore token, handed from test to test.
  static std::optional<std::string> token_;

  const std::shared_ptr<ManualExecutor> queue_ = std::make_shared<ManualExecutor>();
  std::unique_ptr<PortalScreenCapture> capture_;
  std::shared_ptr<CaptureStream> stream_;
  std::mutex mutex_;
  std::vector<CapturedFrame> frames_;
  std::optional<std::string> error_;
  std::vector<std::string> tokens_;
};

GnomeDesktop* PortalCaptureTest::desktop_ = nullptr;
std::optional<std::string> PortalCaptureTest::token_;

std::uint8_t luma(const PixelBuffer& picture, int x, int y) {
  return picture.plane(0)[y * picture.stride(0) + x];
}

TEST_F(PortalCaptureTest, ARefusedDialogFailsTheStart) {
  const auto error = startStream(refuse);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("refused"), std::string::npos) << *error;
  stream_.reset();
}

TEST_F(PortalCaptureTest, FramesShowTheMonitorAndOnlyItsChanges) {
  ASSERT_EQ(startStream(share), std::nullopt) << desktop_->log("mutter");
  const auto displays = capture_->shareableDisplays();
  ASSERT_TRUE(std::holds_alternative<std::vector<CaptureDisplay>>(displays));
  const auto& list = std::get<std::vector<CaptureDisplay>>(displays);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].width, monitorWidth);
  EXPECT_EQ(list[0].height, monitorHeight);

  ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
  waitForStillness();
  const auto still = lastFrame();
  EXPECT_EQ(still->width(), monitorWidth);
  EXPECT_EQ(still->height(), monitorHeight);
  // A still screen sends nothing more.
  const auto seen = frameCount();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    queue_->runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(frameCount(), seen);

  const auto background = luma(*still, monitorWidth / 2, monitorHeight / 2);
  const ChildProcess terminal("foot",
                              {"--maximized", "-o", "colors.background=cc3322", "sleep", "60"},
                              desktop_->environment());
  EXPECT_TRUE(waitForFrame([&](const PixelBuffer& frame) {
    return luma(frame, monitorWidth / 2, monitorHeight / 2) != background;
  }));

  std::lock_guard lock(mutex_);
  ASSERT_FALSE(tokens_.empty());
  token_ = tokens_.back();
}

// The token the session before gave restores its choice: no dialog, and a token to keep.
TEST_F(PortalCaptureTest, TheRestoreTokenSkipsTheDialog) {
  ASSERT_TRUE(token_) << "runs after a test that was shared";
  ASSERT_EQ(startStream({}), std::nullopt);
  ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(tokens_.size(), 1u);
}

}  // namespace
}  // namespace orvel
