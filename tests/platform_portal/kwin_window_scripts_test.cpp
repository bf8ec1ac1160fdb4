// The window list KWin's script sends back comes from other programs' windows: what is read from
// it, what is skipped, and the bounds; and the frames that a move script refuses to carry.
#include "platform/portal/kwin_window_scripts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "core/runtime/graphemes.hpp"
#include "core/runtime/json_codec.hpp"

namespace orvel {
namespace {

using namespace kwin_window_scripts;

constexpr const char* firstId = "{79de8fe5-81a6-44cc-9bcc-ef09f078d502}";
constexpr const char* secondId = "{ba019d20-3ffd-40d6-b41e-cfad1fc5087c}";

Json entry(const std::string& id, const std::string& title = "wev") {
  return Json{{"id", id}, {"title", title}, {"pid", 4242},   {"app", "wev"},      {"x", 320.5},
              {"y", 120}, {"width", 640},   {"height", 480}, {"minimized", false}};
}

std::vector<ListedWindow> read(const Json& list) {
  return readList(list.dump());
}

TEST(KWinWindowList, AWellFormedAnswerIsReadInItsOrder) {
  auto second = entry(secondId, "editor");
  second["minimized"] = true;
  second["pid"] = 0;
  const auto windows = read(Json::array({entry(firstId), second}));
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].key, Uuid::parse(std::string(firstId).substr(1, 36)));
  EXPECT_EQ(windows[0].window.title, "wev");
  EXPECT_EQ(windows[0].window.process, 4242);
  EXPECT_EQ(windows[0].window.application, "wev");
  EXPECT_EQ(windows[0].window.frame, (Rect{{320.5, 120}, {640, 480}}));
  EXPECT_FALSE(windows[0].window.minimized);
  EXPECT_EQ(windows[1].window.title, "editor");
  EXPECT_TRUE(windows[1].window.minimized);
}

TEST(KWinWindowList, AnswersThatAreNoListReadAsNone) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string cases[] = {"", "not json", "{}", "\"text\"", "[1, 2", deep, "[\"\xff\xfe\"]",
                               "[\"\\ud800\"]",
                               // Past the bound, however well formed.
                               "[" + std::string(maximumAnswerBytes, ' ') + "]"};
  for (const auto& answer : cases) {
    SCOPED_TRACE(answer.substr(0, 40));
    EXPECT_TRUE(readList(answer).empty());
  }
}

TEST(KWinWindowList, MalformedEntriesAreSkippedAndTheRestKept) {
  const auto good = entry(firstId);
  auto list = Json::array({1, "text", Json::array({firstId}), good});
  for (const char* key : {"id", "title", "app", "x", "y", "width", "height", "minimized"}) {
    auto missing = entry(secondId);
    missing.erase(key);
    list.push_back(missing);
    auto wrong = entry(secondId);
    wrong[key] = Json::array();
    list.push_back(wrong);
  }
  // Ids not in KWin's form, a pid out of range, and the same window twice.
  for (const char* id : {"79de8fe5-81a6-44cc-9bcc-ef09f078d502", "{}", "{not-a-uuid}", ""})
    list.push_back(entry(id));
  auto hugePid = entry(secondId);
  hugePid["pid"] = 1e12;
  list.push_back(hugePid);
  list.push_back(entry(firstId, "again"));
  const auto windows = read(list);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].window.title, "wev");
}

TEST(KWinWindowList, TitlesKeepTheirCharactersWithinTheirBound) {
  // Control characters and quotes are data; the cut falls inside a four-byte character.
  const std::string hostile = "\x01\x1b[31m\"');}\\n</script>";
  const std::string longTitle = std::string(maximumTitleBytes - 2, 'a') + "\xF0\x9F\x98\x80" + "b";
  const auto windows = read(Json::array({entry(firstId, hostile), entry(secondId, longTitle)}));
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].window.title, hostile);
  EXPECT_EQ(windows[1].window.title, std::string(maximumTitleBytes - 2, 'a'));
  EXPECT_TRUE(isValidUtf8(windows[1].window.title));
}

TEST(KWinWindowList, NoMoreThanTheBoundOfWindowsIsRead) {
  auto list = Json::array();
  for (std::size_t i = 0; i < maximumWindows + 10; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "{00000000-0000-4000-8000-%012zx}", i);
    list.push_back(entry(id));
  }
  EXPECT_EQ(read(list).size(), maximumWindows);
}

TEST(KWinWindowScripts, AMoveCarriesWholeNumbersAndRefusesFramesNoDesktopHas) {
  const Uuid window = *Uuid::parse("79de8fe5-81a6-44cc-9bcc-ef09f078d502");
  const auto script = moveScript(window, Rect{{-10.4, 20.6}, {500, 300}});
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("{x: -10, y: 21, width: 500, height: 300}"), std::string::npos) << *script;
  EXPECT_NE(script->find("\"{79DE8FE5-81A6-44CC-9BCC-EF09F078D502}\""), std::string::npos);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Rect refused[] = {{{nan, 0}, {10, 10}}, {{0, infinity}, {10, 10}}, {{0, 0}, {0.4, 10}},
                          {{0, 0}, {10, -5}},   {{1e300, 0}, {10, 10}},    {{0, 0}, {10, 1e12}}};
  for (const auto& frame : refused) {
    SCOPED_TRACE(frame.origin.x);
    EXPECT_EQ(moveScript(window, frame), std::nullopt);
  }
}

}  // namespace
}  // namespace orvel
