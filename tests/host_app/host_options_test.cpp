#include "apps/host/host_options.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

HostOptions parsed(std::vector<std::string> arguments) {
  auto result = parseHostOptions(arguments);
  if (auto* exit = std::get_if<HostCommandLineExit>(&result)) {
    ADD_FAILURE() << exit->text;
    return {};
  }
  return std::get<HostOptions>(result);
}

TEST(HostOptions, EveryFlagLandsInItsField) {
  const auto o = parsed({"--headless",
                         "--start",
                         "--bind",
                         "100.64.1.2",
                         "--allow-local-network",
                         "--unattended",
                         "--allow-input",
                         "--clipboard",
                         "--file-transfer",
                         "--display",
                         "42",
                         "--virtual-desktop",
                         "--no-match-monitor",
                         "--no-low-latency",
                         "--interactive-network",
                         "--unpaced-datagrams",
                         "--secret-file",
                         "/tmp/s",
                         "--x-display",
                         ":3",
                         "--backend",
                         "wlroots"});
  EXPECT_TRUE(o.headless && o.start && o.allowLocalNetwork && o.unattended && o.allowInput &&
              o.clipboard && o.fileTransfer && o.virtualDesktop && o.noMatchMonitor &&
              o.noLowLatency && o.launch.interactiveNetwork && o.launch.unpacedDatagrams);
  EXPECT_EQ(o.bind, "100.64.1.2");
  EXPECT_EQ(o.display, 42u);
  EXPECT_EQ(o.secretFile, "/tmp/s");
  EXPECT_EQ(o.xDisplay, ":3");
  EXPECT_EQ(o.backend, "wlroots");
  EXPECT_FALSE(o.pair);

  const auto plain = parsed({});
  EXPECT_FALSE(plain.headless || plain.start || plain.unattended || plain.bind || plain.display);
  EXPECT_TRUE(parsed({"pair"}).pair);
  EXPECT_EQ(plain.autostart, std::nullopt);
  EXPECT_EQ(parsed({"autostart", "on"}).autostart, true);
  EXPECT_EQ(parsed({"autostart", "off"}).autostart, false);
}

TEST(HostOptions, HelpExplainsAndBadCommandLinesSayWhy) {
  auto help = parseHostOptions({"--help"});
  ASSERT_TRUE(std::holds_alternative<HostCommandLineExit>(help));
  const auto& text = std::get<HostCommandLineExit>(help);
  EXPECT_EQ(text.status, 0);
  for (const char* flag : {"--headless",
                           "--start",
                           "--bind",
                           "--allow-local-network",
                           "--unattended",
                           "--allow-input",
                           "--clipboard",
                           "--file-transfer",
                           "--display",
                           "--virtual-desktop",
                           "--no-match-monitor",
                           "--no-low-latency",
                           "--interactive-network",
                           "--unpaced-datagrams",
                           "--secret-file",
                           "--backend",
                           "pair",
                           "autostart",
                           "--version",
                           "approve"})
    EXPECT_NE(text.text.find(flag), std::string::npos) << flag;

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--nonsense"},
                                              {"--display", "main"},
                                              {"--bind"},
                                              {"autostart"},
                                              {"autostart", "maybe"},
                                              {"--backend", "gnome"}}) {
    auto result = parseHostOptions(bad);
    ASSERT_TRUE(std::holds_alternative<HostCommandLineExit>(result)) << bad[0];
    EXPECT_NE(std::get<HostCommandLineExit>(result).status, 0);
    EXPECT_NE(std::get<HostCommandLineExit>(result).text.find("--help"), std::string::npos);
  }

  auto version = parseHostOptions({"--version"});
  ASSERT_TRUE(std::holds_alternative<HostCommandLineExit>(version));
  EXPECT_EQ(std::get<HostCommandLineExit>(version).status, 0);
  EXPECT_TRUE(std::get<HostCommandLineExit>(version).text.starts_with("orvel-host "));
}

}  // namespace
}  // namespace orvel
