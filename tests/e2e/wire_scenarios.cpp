// What a client sees of the host whatever desktop it shares: approval, pairing, refusals and a
// transfer cut short.
#include <signal.h>

#include "tests/e2e/host_client_rig.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"

namespace orvel::testing {

using namespace std::chrono_literals;

void requestsWaitForApproval(HostClientRig& rig) {
  auto host = rig.startHost({});
  auto approved = rig.startClient({"--name", "Approved tablet", "--seconds", "2"});
  ASSERT_TRUE(host->waitForLine("Session request: Approved tablet")) << host->output();
  host->writeLine("approve");
  EXPECT_TRUE(host->waitForLine("Streaming")) << host->output();
  EXPECT_EQ(approved->waitForExit(), 0) << approved->output();

  auto rejected = rig.startClient({"--name", "Rejected tablet", "--seconds", "20"});
  ASSERT_TRUE(host->waitForLine("Session request: Rejected tablet")) << host->output();
  host->writeLine("r");
  EXPECT_EQ(rejected->waitForExit(), 1) << rejected->output();
  EXPECT_NE(rejected->output().find("orvel-client: "), std::string::npos);
  EXPECT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
}

void onlyThePairedClientGetsInAndABrokenOneIsSentAway(HostClientRig& rig, const std::string& size,
                                                      const std::string& oddSize) {
  auto host = rig.startHost({"--unattended"});
  auto streaming = rig.startClient({"--size", size, "--seconds", "20", "--stats"});
  ASSERT_TRUE(host->waitForLine("Streaming")) << host->output();

  auto second = rig.startClient({"--seconds", "20"});
  EXPECT_EQ(second->waitForExit(), 1) << second->output();
  EXPECT_EQ(host->output().find("Session ended"), std::string::npos) << host->output();
  EXPECT_TRUE(streaming->waitForLine("rtt ")) << streaming->output();

  streaming->signal(SIGINT);
  EXPECT_EQ(streaming->waitForExit(), 0) << streaming->output();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();

  // A client without the pairing secret never gets as far as a request.
  auto stranger = rig.startClient({"--seconds", "20"}, rig.wrongSecretFile());
  EXPECT_EQ(stranger->waitForExit(), 1) << stranger->output();
  const auto starts = [&] {
    std::size_t n = 0;
    for (auto at = host->output().find("Starting approved"); at != std::string::npos;
         at = host->output().find("Starting approved", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(starts(), 1u) << host->output();

  // An odd width is no valid request: the session ends and the host says why.
  auto broken = rig.startClient({"--size", oddSize, "--seconds", "20"});
  EXPECT_TRUE(host->waitForLine(HostClientRig::invalidMessageText)) << host->output();
  EXPECT_EQ(broken->waitForExit(), 1) << broken->output();
}

void transferCutShortLeavesNoPartialFile(HostClientRig& rig) {
  auto host = rig.startHost({"--unattended", "--file-transfer"});
  const auto outgoing = makeFile(rig.folder() / "cut.bin", 100 * 1024 * 1024);
  auto sender = rig.startClient({"--send-file", outgoing, "--seconds", "50"});
  ASSERT_TRUE(host->waitForLine("Files: cut.bin · 5%", 50s)) << host->output();
  sender->signal(SIGKILL);
  sender->waitForExit();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  const auto downloads = rig.folder() / "Downloads" / "ORVEL";
  // The reset runs on the transfer's own queue just after the session ends.
  EXPECT_TRUE(waitUntil(
      [] {},
      [&] { return !std::filesystem::exists(downloads) || std::filesystem::is_empty(downloads); }));
}

}  // namespace orvel::testing
