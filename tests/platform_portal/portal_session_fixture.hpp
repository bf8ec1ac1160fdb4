#pragma once
// Test fixture: the portal's screen capture on a private headless mutter, one desktop per
// suite; streams are started while keys answer the portal's dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/manual_executor.hpp"
#include "platform/portal/portal_capture_stream.hpp"
#include "platform/portal/portal_cursor.hpp"
#include "platform/portal/portal_remote_input.hpp"
#include "platform/portal/portal_screen_capture.hpp"
#include "tests/support/captured_frames.hpp"
#include "tests/support/portal_desktop.hpp"
#include "tests/support/portal_dialog.hpp"

namespace orvel::testing {

inline constexpr int monitorWidth = 1280;
inline constexpr int monitorHeight = 720;

// A private GNOME desktop per suite, and a capture of its monitor per test.
class PortalCaptureTest : public ::testing::Test, protected CapturedFrames {
 protected:
  PortalCaptureTest() : CapturedFrames(std::chrono::milliseconds(500)) {}

  static void SetUpTestSuite() {
    desktop_ = new PortalDesktop(PortalDesktop::Kind::gnome, monitorWidth, monitorHeight);
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override { openCapture(nullptr); }

  void openCapture(std::shared_ptr<PortalRemoteInput> input,
                   std::shared_ptr<PortalCursor> cursor = nullptr) {
    PortalCaptureOptions options;
    options.input = std::move(input);
    options.cursor = std::move(cursor);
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
    EXPECT_EQ(streamError(), std::nullopt);
  }

  // Starts a stream of the shared monitor while keys answer any dialog; the start's error.
  std::optional<std::string> startStream(const std::vector<std::vector<unsigned>>& keys,
                                         bool showsCursor = true) {
    CaptureConfiguration configuration;
    configuration.width = monitorWidth;
    configuration.height = monitorHeight;
    configuration.showsCursor = showsCursor;
    auto made = capture_->makeStream(PortalScreenCapture::sharedMonitor, configuration, queue_,
                                     callbacks());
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

  inline static PortalDesktop* desktop_ = nullptr;
  // The newest restore token, handed from test to test.
  inline static std::optional<std::string> token_;

  std::unique_ptr<PortalScreenCapture> capture_;
  std::shared_ptr<CaptureStream> stream_;
  std::mutex mutex_;
  std::vector<std::string> tokens_;
};

}  // namespace orvel::testing
