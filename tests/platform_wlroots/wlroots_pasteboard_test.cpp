#include "platform/wlroots/wlroots_pasteboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/wlroots/wayland_connection.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/pasteboard_read.hpp"
#include "tests/support/sway_desktop.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::readText;
using testing::SwayDesktop;

std::unique_ptr<WlrootsPasteboard> openPasteboard(const SwayDesktop& desktop) {
  auto connected = WaylandConnection::open(desktop.socketPath());
  auto* connection = std::get_if<std::unique_ptr<WaylandConnection>>(&connected);
  if (!connection) {
    ADD_FAILURE() << std::get<std::string>(connected);
    return nullptr;
  }
  auto opened = WlrootsPasteboard::open(std::move(*connection));
  if (auto* error = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WlrootsPasteboard>>(opened));
}

// The clipboard on sway's side: wl-copy and wl-paste, run as the desktop's user.
std::unique_ptr<ChildProcess> runOnDesktop(const SwayDesktop& desktop,
                                           std::vector<std::string> command) {
  auto full = SwayDesktop::asDesktopUser(std::move(command));
  const std::string program = full.front();
  full.erase(full.begin());
  return std::make_unique<ChildProcess>(program, full, desktop.environment());
}

// What wl-paste prints, or nothing when it failed.
std::optional<std::string> paste(const SwayDesktop& desktop) {
  // Its warnings would mix with the text.
  auto wlPaste = runOnDesktop(desktop, {"sh", "-c", "exec wl-paste -n 2>/dev/null"});
  auto text = wlPaste->readAll(10s);
  if (wlPaste->waitForExit(10s) != 0) return std::nullopt;
  return text;
}

// One sway and one pasteboard for the suite: a pasteboard or a wl-copy that ends while it holds
// the selection clears it, a change that could reach the next test late.
class WlrootsPasteboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new SwayDesktop(640, 480);
    pasteboard_ = openPasteboard(*desktop_).release();
  }
  static void TearDownTestSuite() {
    delete std::exchange(pasteboard_, nullptr);
    delete std::exchange(desktop_, nullptr);
  }

  void SetUp() override { ASSERT_TRUE(pasteboard_); }
  // The host takes the selection back before the test's wl-copy processes end.
  void TearDown() override {
    if (!copies_.empty()) {
      EXPECT_TRUE(pasteboard_->writeText("between tests"));
    }
    copies_.clear();
  }

  // wl-copy serving bytes as type until the selection moves on, which it has taken once the
  // pasteboard has counted a change.
  void copy(const std::string& type, const std::string& bytes) {
    const auto countBefore = pasteboard_->changeCount();
    auto wlCopy = runOnDesktop(*desktop_, {"wl-copy", "--foreground", "--type", type});
    wlCopy->writeAndClose(bytes);
    copies_.push_back(std::move(wlCopy));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pasteboard_->changeCount() == countBefore && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_NE(pasteboard_->changeCount(), countBefore) << "wl-copy did not take the selection";
  }

  static SwayDesktop* desktop_;
  static WlrootsPasteboard* pasteboard_;
  // Each ends by itself once its selection is replaced.
  std::vector<std::unique_ptr<ChildProcess>> copies_;
};

SwayDesktop* WlrootsPasteboardTest::desktop_ = nullptr;
WlrootsPasteboard* WlrootsPasteboardTest::pasteboard_ = nullptr;

TEST_F(WlrootsPasteboardTest, TextWrittenHereIsWhatWlPastePrints) {
  const std::string texts[] = {
      "plain words",
      "Grüße aus Köln, 東京, 🚀\nsecond line\twith a tab",
      // More than a pipe holds: sent in pieces as the reader drains it.
      std::string(300'000, 'x') + "end",
      "",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto countBefore = pasteboard_->changeCount();
    ASSERT_TRUE(pasteboard_->writeText(text));
    // Raised once by the write itself, before it returns...
    EXPECT_EQ(pasteboard_->changeCount(), countBefore + 1);
    EXPECT_EQ(paste(*desktop_), text);
    // ...and not again for the compositor's report of the host's own selection.
    EXPECT_EQ(pasteboard_->changeCount(), countBefore + 1);
  }
}

TEST_F(WlrootsPasteboardTest, TextCopiedOnTheDesktopIsWhatReadTextAnswers) {
  struct Case {
    const char* type;
    std::string bytes;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"text/plain;charset=utf-8", "Grüße, 東京 🚀", "Grüße, 東京 🚀"},
      {"UTF8_STRING", "naïve café", "naïve café"},
      {"text/plain", "line one\nline two\n", "line one\nline two\n"},
      {"text/plain;charset=utf-8", "bad \xff\xfe bytes", std::nullopt},
      {"image/png", "\x89PNG\r\n\x1a\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + std::string(" ") + c.bytes);
    copy(c.type, c.bytes);
    EXPECT_EQ(readText(*pasteboard_, 1000), c.answer);
  }
}

TEST_F(WlrootsPasteboardTest, ContentOverTheLimitAnswersNothing) {
  // More than a pipe holds, so the read takes it in pieces.
  const std::string text(200'000, 'a');
  copy("text/plain;charset=utf-8", text);
  struct Case {
    std::size_t limit;
    bool answered;
  };
  const Case cases[] = {{text.size(), true}, {text.size() - 1, false}, {10, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(readText(*pasteboard_, c.limit), c.answered ? std::optional(text) : std::nullopt);
  }
}

TEST_F(WlrootsPasteboardTest, AReaderThatStopsReadingHoldsNothingUp) {
  ASSERT_TRUE(pasteboard_->writeText(std::string(1'000'000, 'z')));
  // wl-paste takes one byte's worth, then nobody reads what it writes: it stops reading the
  // host's text with the pipes full.
  const auto stalled = runOnDesktop(
      *desktop_,
      {"sh", "-c", "wl-paste -n | { head -c 1 >/dev/null; echo began; exec sleep 20; }"});
  ASSERT_TRUE(stalled->waitForLine("began", 10s)) << stalled->output();

  ASSERT_TRUE(pasteboard_->writeText("after the stall"));
  EXPECT_EQ(paste(*desktop_), "after the stall");
  copy("text/plain", "from the desktop");
  EXPECT_EQ(readText(*pasteboard_, 1000), "from the desktop");
}

TEST(WlrootsPasteboardGoneTest, CallsAnswerNothingOnceTheCompositorIsGone) {
  SwayDesktop desktop(640, 480);
  auto pasteboard = openPasteboard(desktop);
  ASSERT_TRUE(pasteboard);
  ASSERT_TRUE(pasteboard->writeText("before"));
  const auto count = pasteboard->changeCount();
  desktop.kill();

  // Twice: the first calls may find the loss, the second find it known.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(readText(*pasteboard, 1000), std::nullopt);
    EXPECT_FALSE(pasteboard->writeText("after"));
    EXPECT_EQ(pasteboard->changeCount(), count);
  }
}

}  // namespace
}  // namespace orvel
