#include "platform/wlroots/sway_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/sway_desktop.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::SwayDesktop;

// One sway with title bars on every window, and two foot terminals tiled side by side.
class SwayWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto environment = desktop_.environment();
    environment["LC_ALL"] = "C.UTF-8";
    one_ = std::make_unique<ChildProcess>(
        "foot", std::vector<std::string>{"--app-id", "orvel.one", "--title", "One"}, environment);
    ASSERT_TRUE(shows("orvel.one"));
    two_ = std::make_unique<ChildProcess>(
        "foot", std::vector<std::string>{"--app-id", "orvel.two", "--title", "Two"}, environment);
    ASSERT_TRUE(shows("orvel.two"));
    ASSERT_EQ(ipc_.run("[app_id=orvel.one] focus"), std::nullopt);
    for (const auto& window : windows_.list()) {
      if (window.application == "orvel.one") oneId_ = window.id;
      if (window.application == "orvel.two") twoId_ = window.id;
    }
    ASSERT_NE(oneId_, 0u);
    ASSERT_NE(twoId_, 0u);
  }

  // True once sway lists a window of this app_id, asked through swaymsg.
  bool shows(const std::string& appId) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto tree = desktop_.message({"-t", "get_tree"});
      if (tree && tree->find("\"app_id\": \"" + appId + "\"") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The window list once its first entry is window, or as it is after a few seconds.
  std::vector<ApplicationWindow> listLedBy(WindowId window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto list = windows_.list();
    while ((list.empty() || list.front().id != window) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      list = windows_.list();
    }
    return list;
  }

  // The app_id of the window sway itself says has the focus.
  std::string focusedAppId() {
    const auto reply = ipc_.getTree();
    if (!std::holds_alternative<Json>(reply)) return std::get<std::string>(reply);
    std::function<std::string(const Json&)> search = [&](const Json& node) -> std::string {
      if (node.value("focused", false)) return node.value("app_id", "");
      for (const char* key : {"nodes", "floating_nodes"}) {
        for (const Json& child : node.value(key, Json::array())) {
          if (auto found = search(child); !found.empty()) return found;
        }
      }
      return "";
    };
    return search(std::get<Json>(reply));
  }

  SwayDesktop desktop_{1280, 720, "#336699",
                       "default_border normal\ndefault_floating_border normal"};
  SwayIpc ipc_{desktop_.environment().at("SWAYSOCK")};
  SwayWindows windows_{std::make_unique<SwayIpc>(desktop_.environment().at("SWAYSOCK")),
                       std::make_unique<SwayIpc>(desktop_.environment().at("SWAYSOCK"))};
  std::unique_ptr<ChildProcess> one_;
  std::unique_ptr<ChildProcess> two_;
  WindowId oneId_ = 0;
  WindowId twoId_ = 0;
};

TEST_F(SwayWindowsTest, ListsBothWindowsWithTheFocusedOneFirst) {
  const auto list = windows_.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, oneId_);
  EXPECT_EQ(list[0].title, "One");
  EXPECT_EQ(list[0].application, "orvel.one");
  EXPECT_EQ(list[0].process, one_->pid());
  EXPECT_EQ(list[1].title, "Two");
  EXPECT_EQ(list[1].application, "orvel.two");
  EXPECT_EQ(list[1].process, two_->pid());
  // Tiled side by side over the whole output, title bars included.
  EXPECT_EQ(list[0].frame, (Rect{{0, 0}, {640, 720}}));
  EXPECT_EQ(list[1].frame, (Rect{{640, 0}, {640, 720}}));
  EXPECT_FALSE(list[0].minimized);
  EXPECT_EQ(windows_.frame(twoId_), list[1].frame);
}

TEST_F(SwayWindowsTest, RaiseGivesTheOtherWindowTheFocusAndTheFront) {
  ASSERT_TRUE(windows_.raise(twoId_));
  const auto list = listLedBy(twoId_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, twoId_);
  EXPECT_EQ(list[1].id, oneId_);
  EXPECT_EQ(focusedAppId(), "orvel.two");
}

TEST_F(SwayWindowsTest, RaiseBringsAWindowBackFromTheScratchpad) {
  ASSERT_EQ(ipc_.run("[app_id=orvel.two] move scratchpad"), std::nullopt);
  auto list = windows_.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, twoId_);
  EXPECT_TRUE(list[1].minimized);
  EXPECT_FALSE(list[0].minimized);

  ASSERT_TRUE(windows_.raise(twoId_));
  list = listLedBy(twoId_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, twoId_);
  EXPECT_FALSE(list[0].minimized);
}

TEST_F(SwayWindowsTest, FloatingWindowTakesTheFrameAndTiledOneIsRefused) {
  ASSERT_EQ(ipc_.run("[app_id=orvel.two] floating enable"), std::nullopt);
  const Rect wanted{{100, 80}, {500, 400}};
  std::promise<std::optional<Rect>> settled;
  ASSERT_TRUE(windows_.setFrame(twoId_, wanted,
                                [&settled](std::optional<Rect> rest) { settled.set_value(rest); }));
  auto answer = settled.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), wanted);
  EXPECT_EQ(windows_.frame(twoId_), wanted);

  bool called = false;
  EXPECT_FALSE(
      windows_.setFrame(oneId_, wanted, [&called](std::optional<Rect>) { called = true; }));
  EXPECT_FALSE(
      windows_.setFrame(999999, wanted, [&called](std::optional<Rect>) { called = true; }));
  EXPECT_FALSE(windows_.raise(999999));
  EXPECT_EQ(windows_.frame(999999), std::nullopt);
  EXPECT_FALSE(called);
}

TEST_F(SwayWindowsTest, SwayThatHasGoneListsNothingAndRefusesRequests) {
  desktop_.kill();
  EXPECT_TRUE(windows_.list().empty());
  EXPECT_EQ(windows_.frame(oneId_), std::nullopt);
  EXPECT_FALSE(windows_.raise(oneId_));
  EXPECT_FALSE(windows_.setFrame(oneId_, Rect{{0, 0}, {100, 100}}, nullptr));
}

}  // namespace
}  // namespace orvel
