#include "apps/host/terminal_host.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/host/host_model_rig.hpp"

namespace orvel {
namespace {

using testing::HostRig;

std::vector<std::string> lines(const std::ostringstream& out) {
  std::vector<std::string> result;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

struct TerminalRig : HostRig {
  explicit TerminalRig(bool showSecret) : terminal(model, out, showSecret) {
    model->onChange = [this] { terminal.render(); };
    terminal.render();
  }
  std::ostringstream out;
  TerminalHost terminal;
};

TEST(TerminalHost, PrintsEachChangeOnceAndTheSecretOnlyToATerminal) {
  for (bool showSecret : {true, false}) {
    SCOPED_TRACE(showSecret);
    TerminalRig t(showSecret);
    t.startListening();
    auto& client = t.connect();
    client.sendJson(MessageKind::hello, HostRig::hello());
    t.run();
    const auto code = t.model->state().pairingCode;
    const auto printed = lines(t.out);
    const std::vector<std::string> expected{
        HostState::initialStatus,
        showSecret ? "Pairing secret: " + code
                   : "Pairing secret: not shown (output is not a terminal); run `orvel-host pair`",
        "Listening on 127.0.0.1:48100 — pairing required",
        SecureChannel::connectedText,
        HostModel::awaitingApprovalText,
        "Session request: Tablet — type approve or reject"};
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(t.out.str().find(code) != std::string::npos, showSecret);
  }
}

TEST(TerminalHost, AHostileNameCannotRewriteTheApprovalPrompt) {
  TerminalRig t(false);
  t.startListening();
  auto& client = t.connect();
  auto hello = HostRig::hello();
  hello.name = "\x1B[2J\x1B[HTablet\r\nSession approved\x1B]0;owned\x07\xE2\x80\xAE";
  client.sendJson(MessageKind::hello, hello);
  t.run();
  ASSERT_EQ(t.model->state().pendingName, hello.name);  // kept as received
  const auto printed = lines(t.out);
  EXPECT_EQ(
      printed.back(),
      "Session request: \xEF\xBF\xBD[2J\xEF\xBF\xBD[HTablet\xEF\xBF\xBD\xEF\xBF\xBD"
      "Session approved\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD — type approve or reject");
  EXPECT_EQ(printed[printed.size() - 2], HostModel::awaitingApprovalText);
  EXPECT_EQ(t.out.str().find_first_of("\x1B\r\x07"), std::string::npos);
}

TEST(TerminalHost, CommandsDriveTheModel) {
  TerminalRig t(false);
  t.startListening();
  auto& client = t.connect();
  EXPECT_EQ(t.terminal.command("approve"), TerminalHost::Outcome::carryOn);
  EXPECT_EQ(lines(t.out).back(), "No session is waiting for approval");
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.terminal.command(" a \n");
  t.run();
  EXPECT_TRUE(t.model->state().active);
  EXPECT_EQ(lines(t.out).back(), "Streaming 1920 × 1080 · H.264 · TLS 1.2 PSK");

  t.terminal.command("status");
  EXPECT_NE(t.out.str().find("frames 0, drops 0"), std::string::npos);
  EXPECT_NE(t.out.str().find("* Display 7 · 1920 × 1080"), std::string::npos);

  t.terminal.command("disconnect");
  t.run();
  EXPECT_FALSE(t.model->state().active);
  t.terminal.command("stop");
  EXPECT_FALSE(t.model->state().running);
  t.terminal.command("revoke");
  EXPECT_EQ(t.model->state().status, HostModel::pairingRevokedText);
  t.terminal.command("start");
  EXPECT_TRUE(t.model->state().running);

  t.terminal.command("dance");
  EXPECT_EQ(lines(t.out).back(),
            "Unknown command \"dance\". Commands: approve (a), reject (r), disconnect, start, "
            "stop, revoke, status, quit");
  EXPECT_EQ(t.terminal.command("quit"), TerminalHost::Outcome::quit);
}

}  // namespace
}  // namespace orvel
