#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/runtime/manual_executor.hpp"
#include "platform/portal/portal_capture_stream.hpp"
#include "platform/portal/portal_screen_capture.hpp"
#include "tests/platform_portal/portal_session_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::monitorHeight;
using testing::monitorWidth;
using testing::PortalCaptureTest;
using testing::refuseKeys;
using testing::shareKeys;

std::uint8_t luma(const PixelBuffer& picture, int x, int y) {
  return picture.plane(0)[y * picture.stride(0) + x];
}

TEST_F(PortalCaptureTest, ARefusedDialogFailsTheStart) {
  const auto error = startStream(refuseKeys);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("refused"), std::string::npos) << *error;
  stream_.reset();
}

TEST_F(PortalCaptureTest, FramesShowTheMonitorAndOnlyItsChanges) {
  ASSERT_EQ(startStream(shareKeys), std::nullopt) << desktop_->log("mutter");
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
