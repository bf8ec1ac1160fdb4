#include "host/windows/platform_remote_windows.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

constexpr std::int64_t hostProcess = 100;
constexpr DisplayId laptop = 1;  // 1440 × 900 at the origin
constexpr DisplayId side = 2;    // 2732 × 2048 to its right

ApplicationWindow window(WindowId id, std::int64_t process, std::string application,
                         std::string title, Rect frame = {{10, 10}, {800, 600}}) {
  return ApplicationWindow{id, std::move(title), process, std::move(application), frame, false};
}

class RemoteWindowsTest : public ::testing::Test {
 protected:
  RemoteWindowsTest() {
    for (const auto& [id, bounds] : {std::pair{laptop, Rect{{0, 0}, {1440, 900}}},
                                     std::pair{side, Rect{{1440, 0}, {2732, 2048}}}}) {
      FakeDisplay display;
      display.id = id;
      display.bounds = bounds;
      fake_.displays->add(display);
    }
  }

  // The listed (application, title) pairs.
  std::vector<std::pair<std::string, std::string>> listed() {
    listing_ = windows_.list();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& w : listing_) pairs.emplace_back(w.application, w.title);
    return pairs;
  }
  // Brings the listed entry with this title.
  void bring(const std::string& title, DisplayId display) {
    for (const auto& w : listing_) {
      if (w.title == title) windows_.bring(w.id.text(), display);
    }
  }

  FakePlatform fake_;
  PlatformRemoteWindows windows_{fake_.platform(), hostProcess};
  std::vector<DesktopWindow> listing_;
};

TEST_F(RemoteWindowsTest, ListsByApplicationThenTitleWithTheFallbackTexts) {
  fake_.windows->setWindows({
      window(1, 7, "Zed", "b"),
      window(2, 8, "", "notes"),
      window(3, 7, "Zed", "B"),
      window(4, hostProcess, "orvel-host", "ORVEL Host"),
      window(5, 9, "Atom", ""),
      window(6, 9, "Atom", "Z"),
  });
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(listed(), (std::vector<Pair>{{"Atom", "Window"},
                                         {"Atom", "Z"},
                                         {PlatformRemoteWindows::unnamedApplicationText, "notes"},
                                         {"Zed", "B"},
                                         {"Zed", "b"}}));
}

TEST_F(RemoteWindowsTest, TakesThirtyTwoWindowsAnApplicationAndCutsUnsortedAt128) {
  std::vector<ApplicationWindow> all;
  // Five applications of 40 windows, named so that sorting would reorder them.
  for (int app = 0; app < 5; ++app) {
    for (int i = 0; i < 40; ++i) {
      all.push_back(window(static_cast<WindowId>(app * 100 + i), 10 + app,
                           std::string(1, static_cast<char>('E' - app)), std::to_string(i)));
    }
  }
  fake_.windows->setWindows(all);
  const auto pairs = listed();
  ASSERT_EQ(pairs.size(), PlatformRemoteWindows::maximumListed);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"E", "0"}));
  EXPECT_EQ(pairs[31], (std::pair<std::string, std::string>{"E", "31"}));
  EXPECT_EQ(pairs[32], (std::pair<std::string, std::string>{"D", "0"}));
  EXPECT_EQ(pairs[127], (std::pair<std::string, std::string>{"B", "31"}));
}

TEST_F(RemoteWindowsTest, BringsAWindowCentredBelowTheTopOfTheDisplay) {
  const struct {
    const char* what;
    Rect frame;
    DisplayId display;
    const char* expected;
  } cases[] = {
      {"too large for the laptop", {{500, 500}, {2000, 1200}}, laptop, "frame 1 20,40 1400x800"},
      {"small enough", {{0, 0}, {800, 600}}, side, "frame 1 2406,40 800x600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.windows->setWindows(
        {window(9, 3, "Other", "first"), {1, "doc", 3, "App", c.frame, /*minimized=*/true}});
    listed();
    bring("doc", c.display);
    const auto history = fake_.windows->history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2], c.expected);
    EXPECT_EQ(history.back(), "raise 1");
    EXPECT_EQ(fake_.windows->list().front().id, 1u);
    EXPECT_FALSE(fake_.windows->list().front().minimized);
  }
}

TEST_F(RemoteWindowsTest, BringsNothingForUnknownStaleOrClosedWindowsOrWithoutTrust) {
  fake_.windows->setWindows({window(1, 3, "App", "doc"), window(2, 3, "App", "other")});
  listed();
  const auto stale = listing_;
  windows_.bring("not-a-uuid", laptop);
  windows_.bring(Uuid::random().text(), laptop);
  listed();
  for (const auto& w : stale) windows_.bring(w.id.text(), laptop);  // replaced by the new listing
  fake_.windows->close(2);
  bring("other", laptop);
  windows_.reset();
  bring("doc", laptop);
  EXPECT_TRUE(fake_.windows->history().empty());

  fake_.permissions->input = false;
  EXPECT_TRUE(listed().empty());
  fake_.permissions->input = true;
  listed();
  fake_.permissions->input = false;
  bring("doc", laptop);
  EXPECT_TRUE(fake_.windows->history().empty());
}

}  // namespace
}  // namespace orvel
