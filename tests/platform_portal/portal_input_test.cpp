#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/portal/portal_input_events.hpp"
#include "platform/portal/portal_remote_input.hpp"
#include "tests/platform_portal/portal_session_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::monitorHeight;
using testing::monitorWidth;
using testing::PortalCaptureTest;
using testing::waitUntil;

// Mac key codes of the keys typed here.
constexpr std::uint16_t macH = 4;
constexpr std::uint16_t macI = 34;
constexpr std::uint16_t macX = 7;
constexpr std::uint16_t macReturn = 36;

std::uint8_t centre(const PixelBuffer& picture) {
  return picture.plane(0)[picture.height() / 2 * picture.stride(0) + picture.width() / 2];
}

// The input goes to a full-screen terminal that reports the pointer (any motion, SGR
// coordinates in cells) and writes whatever it is sent to a file, a line at a time.
class PortalInputTest : public PortalCaptureTest {
 protected:
  void SetUp() override {
    remote_ = std::make_shared<PortalRemoteInput>();
    openCapture(remote_);
    ASSERT_EQ(startStream(testing::shareWithInputKeys), std::nullopt) << desktop_->log("mutter");
    // The session granted the keyboard and pointer.
    ASSERT_TRUE(remote_->monitor());
    events_ = std::make_unique<PortalInputEvents>(remote_);
    typed_ = desktop_->runtimeDir() / "typed";
    ASSERT_TRUE(waitForFrame([](const PixelBuffer&) { return true; }));
    const auto background = centre(*lastFrame());
    terminal_ = std::make_unique<ChildProcess>(
        "foot",
        std::vector<std::string>{
            "--maximized", "-o", "colors.background=cc3322", "sh", "-c",
            "stty raw -echo; printf '\\033[?1003h\\033[?1006h'; exec cat > " + typed_.string()},
        desktop_->environment());
    // The terminal has the focus once it shows.
    ASSERT_TRUE(
        waitForFrame([&](const PixelBuffer& frame) { return centre(frame) != background; }));
    waitForStillness();
  }

  void TearDown() override {
    events_.reset();
    terminal_.reset();
    PortalCaptureTest::TearDown();
  }

  void type(std::uint16_t macKey, std::uint64_t flags = 0) {
    events_->pressKey(macKey, true, false, flags);
    events_->pressKey(macKey, false, false, flags);
  }

  std::string typedSince(std::size_t offset) {
    std::ifstream in(typed_);
    std::stringstream content;
    content << in.rdbuf();
    const auto text = content.str();
    return offset < text.size() ? text.substr(offset) : std::string();
  }

  // What the terminal got since it had the keyboard, once a whole line came.
  std::string typedLine() {
    std::string text;
    waitUntil([] {},
              [&] {
                text = typedSince(seen_);
                return text.find('\r') != std::string::npos;
              });
    return text;
  }

  std::shared_ptr<PortalRemoteInput> remote_;
  std::unique_ptr<PortalInputEvents> events_;
  std::filesystem::path typed_;
  std::size_t seen_ = 0;
  std::unique_ptr<ChildProcess> terminal_;
};

struct Report {
  int button;
  int column;
  int row;
  bool press;
};

std::vector<Report> pointerReports(const std::string& text) {
  std::vector<Report> reports;
  const std::regex report("\x1b\\[<(\\d+);(\\d+);(\\d+)([Mm])");
  for (std::sregex_iterator it(text.begin(), text.end(), report), end; it != end; ++it)
    reports.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4] == "M"});
  return reports;
}

TEST_F(PortalInputTest, PointerWheelAndKeysReachTheSharedMonitor) {
  // The first move brings the pointer into the terminal, which reports no entry; the compositor
  // merges motions that come within one frame.
  events_->movePointer(monitorWidth * 0.5, monitorHeight * 0.5, std::nullopt, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  events_->movePointer(monitorWidth * 0.9, monitorHeight * 0.9, std::nullopt, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  events_->pressButton(PointerButton::left, true, monitorWidth * 0.1, monitorHeight * 0.1, 1, 0);
  events_->pressButton(PointerButton::left, false, monitorWidth * 0.1, monitorHeight * 0.1, 1, 0);
  events_->pressButton(PointerButton::right, true, monitorWidth * 0.8, monitorHeight * 0.8, 1, 0);
  events_->pressButton(PointerButton::right, false, monitorWidth * 0.8, monitorHeight * 0.8, 1, 0);
  events_->scroll(-WheelClicks::pixelsPerClick, 0, 0);
  type(macH, modifierFlag::shift);
  type(macI);
  type(macReturn);
  const auto text = typedLine();
  EXPECT_TRUE(text.ends_with("Hi\r")) << text;

  const auto reports = pointerReports(text);
  const auto find = [&](int button, bool press) {
    return std::find_if(reports.begin(), reports.end(),
                        [&](const Report& r) { return r.button == button && r.press == press; });
  };
  constexpr int moved = 35, left = 0, right = 2, wheelDown = 65;
  const auto motion = find(moved, true);
  const auto leftDown = find(left, true);
  const auto leftUp = find(left, false);
  const auto rightDown = find(right, true);
  ASSERT_NE(motion, reports.end()) << text;
  ASSERT_NE(leftDown, reports.end()) << text;
  ASSERT_NE(leftUp, reports.end()) << text;
  ASSERT_NE(rightDown, reports.end()) << text;
  EXPECT_NE(find(wheelDown, true), reports.end()) << text;
  // Cells grow with the point: the move lies far right and below the left click, the right
  // click between them.
  EXPECT_GT(motion->column, 8 * leftDown->column);
  EXPECT_GT(motion->row, 8 * leftDown->row);
  EXPECT_GT(rightDown->column, 7 * leftDown->column);
  EXPECT_LT(rightDown->column, motion->column);
}

// A key held when the input goes is let go at once: the terminal does not repeat it.
TEST_F(PortalInputTest, AHeldKeyIsReleasedWhenTheInputGoes) {
  events_->pressKey(macX, true, false, 0);
  events_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  events_ = std::make_unique<PortalInputEvents>(remote_);
  type(macReturn);
  EXPECT_EQ(typedLine(), "x\r");
}

}  // namespace
}  // namespace orvel
