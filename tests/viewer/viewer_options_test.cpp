// The command line: defaults, every option, and clear words for what is wrong.
#include "apps/viewer/viewer_options.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ViewerOptions, ReadsEveryOption) {
  const auto parsed = parseViewerOptions(
      {"--host", "100.64.0.7", "--port", "48200", "--name", "Desk", "--size", "1280x720", "--fps",
       "30", "--datagrams", "--full-screen", "--status", "--stats", "--seconds", "5"});
  ASSERT_TRUE(std::holds_alternative<ViewerOptions>(parsed));
  const auto& o = std::get<ViewerOptions>(parsed);
  EXPECT_EQ(o.host, "100.64.0.7");
  EXPECT_EQ(o.port, 48200);
  EXPECT_EQ(o.name, "Desk");
  EXPECT_EQ(o.size, std::pair(1280, 720));
  EXPECT_EQ(o.fps, 30);
  EXPECT_TRUE(o.datagrams && o.fullScreen && o.status && o.stats);
  EXPECT_EQ(o.seconds, 5);

  const auto defaults = std::get<ViewerOptions>(parseViewerOptions({}));
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 48100);
  EXPECT_FALSE(defaults.size);
  EXPECT_EQ(defaults.fps, 60);
}

TEST(ViewerOptions, HelpExplainsAndBadInputSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--help"}, 0, "pairing secret"},
      {{"--help"}, 0, "Ctrl+Alt+S"},
      {{"--size", "1921x1080"}, 2, "even numbers from 320x240 to 3840x2160"},
      {{"--size", "big"}, 2, "--size: big"},
      {{"--size", "4000x2000"}, 2, "--size"},
      {{"--fps", "0"}, 2, "--fps"},
      {{"--fps", "121"}, 2, "--fps"},
      {{"--port", "70000"}, 2, "--port"},
      {{"--port", "0"}, 2, "0 is no port"},
      {{"--secret-file", "/no/such/file"}, 2, "/no/such/file"},
      {{"--seconds", "-1"}, 2, "--seconds"},
      {{"--frobnicate"}, 2, "--frobnicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    const auto parsed = parseViewerOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<ViewerCommandLineExit>(parsed));
    const auto& exit = std::get<ViewerCommandLineExit>(parsed);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_NE(exit.text.find(c.says), std::string::npos) << exit.text;
    if (c.status != 0) {
      EXPECT_NE(exit.text.find("Run with --help"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orvel
