#include "host/settings/host_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "host/diagnostics/host_diagnostics.hpp"
#include "platform/fake/fake_services.hpp"

namespace orvel {
namespace {

TEST(LaunchOptions, ReadsTheTwoOptionsAndLeavesTheRest) {
  const std::vector<std::string> none{"orvel-host", "--headless"};
  EXPECT_FALSE(LaunchOptions::parse(none).interactiveNetwork);
  EXPECT_FALSE(LaunchOptions::parse(none).unpacedDatagrams);
  const std::vector<std::string> both{"orvel-host", "--unpaced-datagrams", "--interactive-network"};
  EXPECT_TRUE(LaunchOptions::parse(both).interactiveNetwork);
  EXPECT_TRUE(LaunchOptions::parse(both).unpacedDatagrams);
  const std::vector<std::string> lookalike{"--interactive-network=1", "unpaced-datagrams"};
  EXPECT_FALSE(LaunchOptions::parse(lookalike).interactiveNetwork);
  EXPECT_FALSE(LaunchOptions::parse(lookalike).unpacedDatagrams);
}

TEST(PermissionSummary, NamesBothPermissionsWithoutPrompting) {
  struct Case {
    bool screen, input;
    const char* expected;
  };
  const Case cases[] = {
      {false, false, "Screen capture: not granted \u00B7 Remote input: not granted"},
      {true, false, "Screen capture: granted \u00B7 Remote input: not granted"},
      {false, true, "Screen capture: not granted \u00B7 Remote input: granted"},
      {true, true, "Screen capture: granted \u00B7 Remote input: granted"},
  };
  for (const auto& c : cases) {
    FakePermissions permissions;
    permissions.screen = c.screen;
    permissions.input = c.input;
    EXPECT_EQ(permissionSummary(permissions), c.expected);
    EXPECT_EQ(permissions.prompts, 0);
  }
}

TEST(HostDiagnostics, CaptureDisplayPrefersThePipelineThenTheVirtualDisplay) {
  EXPECT_EQ(HostDiagnostics::captureDisplayOf(5, 9, 1), 5u);
  EXPECT_EQ(HostDiagnostics::captureDisplayOf(0, 9, 1), 9u);
  EXPECT_EQ(HostDiagnostics::captureDisplayOf(std::nullopt, 9, 1), 9u);
  EXPECT_EQ(HostDiagnostics::captureDisplayOf(0, std::nullopt, 1), 1u);
  EXPECT_EQ(HostDiagnostics::captureDisplayOf(std::nullopt, std::nullopt, 1), 1u);
}

Json readDiagnostics(FakeFolders& folders) {
  std::ifstream in(folders.applicationData() / "ORVEL" / "host-diagnostics.json");
  return Json::parse(in);
}

TEST(HostDiagnostics, WritesExactlyTwentySortedKeysWithDefaultsWithoutAHello) {
  FakeFolders folders;
  HostDiagnostics d;
  d.status = "Listening — session ended";
  d.selectedDisplay = 3;
  d.captureDisplay = 3;
  d.permissions = "Screen capture: granted \u00B7 Remote input: granted";
  writeHostDiagnostics(folders, d);

  const Json j = readDiagnostics(folders);
  std::vector<std::string> keys;
  for (auto& [key, value] : j.items()) keys.push_back(key);
  const std::vector<std::string> expected{
      "active",          "captureDisplay", "datagramRequested",
      "displayResult",   "drops",          "frames",
      "lastError",       "metrics",        "mirrorMain",
      "modeHeight",      "modeWidth",      "networkServiceClass",
      "pacingTargetFPS", "permissions",    "requestedFPS",
      "requestedHeight", "requestedWidth", "selectedDisplay",
      "status",          "virtualDisplay"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(j["requestedWidth"], 0);
  EXPECT_EQ(j["requestedHeight"], 0);
  EXPECT_EQ(j["requestedFPS"], 0);
  EXPECT_EQ(j["mirrorMain"], true);
  EXPECT_EQ(j["datagramRequested"], false);
  EXPECT_EQ(j["networkServiceClass"], "bestEffort");
  EXPECT_EQ(j["metrics"], Json::object());
  EXPECT_EQ(j["status"], "Listening — session ended");
}

TEST(HostDiagnostics, CarriesTheHelloAndTheMetrics) {
  FakeFolders folders;
  HostDiagnostics d;
  SessionHello hello("Tablet", 2732, 2048, 120, false);
  hello.mediaDatagrams = true;
  d.hello = hello;
  d.active = true;
  d.frames = 42;
  d.interactiveNetwork = true;
  MetricsSnapshot snapshot;
  snapshot.counters["sent_frames"] = 42;
  d.metrics = snapshot;
  writeHostDiagnostics(folders, d);

  const Json j = readDiagnostics(folders);
  EXPECT_EQ(j["requestedWidth"], 2732);
  EXPECT_EQ(j["requestedHeight"], 2048);
  EXPECT_EQ(j["requestedFPS"], 120);
  EXPECT_EQ(j["mirrorMain"], false);
  EXPECT_EQ(j["datagramRequested"], true);
  EXPECT_EQ(j["frames"], 42);
  EXPECT_EQ(j["networkServiceClass"], "interactiveVideo");
  EXPECT_EQ(j["metrics"]["counters"]["sent_frames"], 42);
}

TEST(HostDiagnostics, AFolderThatCannotBeMadeIsIgnored) {
  FakeFolders folders;
  std::filesystem::create_directories(folders.applicationData());
  std::ofstream(folders.applicationData() / "ORVEL") << "a file where the folder should be";
  writeHostDiagnostics(folders, HostDiagnostics{});  // no throw, nothing written
  EXPECT_TRUE(std::filesystem::is_regular_file(folders.applicationData() / "ORVEL"));
}

}  // namespace
}  // namespace orvel
