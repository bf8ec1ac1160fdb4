// The switches, what is stored, pairing, the display list and the diagnostics file.
#include <fstream>

#include "core/security/credential_store.hpp"
#include "core/security/pairing_secret.hpp"
#include "tests/host/host_model_rig.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::HostRig;

Json readDiagnostics(HostRig& t) {
  std::ifstream in(t.fake.folders->applicationData() / "ORVEL" / "host-diagnostics.json");
  EXPECT_TRUE(in) << "no diagnostics file";
  return Json::parse(in);
}

TEST(HostModelSettings, FirstLaunchStartsWithEverySwitchAtItsDefault) {
  HostRig t;
  const auto& s = t.model->state();
  EXPECT_FALSE(s.unattended);
  EXPECT_FALSE(s.useVirtualDisplay);
  EXPECT_TRUE(s.matchMonitor);
  EXPECT_TRUE(s.preferLowLatencyEncoder);
  EXPECT_FALSE(s.allowInput || s.clipboardEnabled || s.fileTransferEnabled || s.allowLocalNetwork ||
               s.running || s.active);
  EXPECT_EQ(s.bindAddress, "127.0.0.1");
  EXPECT_EQ(s.selectedDisplay, HostRig::mainID);
  EXPECT_EQ(s.fileTransferStatus, HostState::filesOffText);
  EXPECT_EQ(s.permissionSummary, "Screen capture: granted · Remote input: granted");
  EXPECT_EQ(s.displays, (std::vector<DisplayOption>{{HostRig::mainID, "Display 7 · 1920 × 1080"}}));
  EXPECT_FALSE(t.model->interactiveNetwork());
}

TEST(HostModelSettings, StoredSwitchesSurviveARestartAndRevokingTurnsUnattendedOff) {
  HostRig t;
  t.model->setUnattended(true);
  t.model->setUseVirtualDisplay(true);
  t.model->setAllowInput(true);  // not stored
  t.makeModel();
  EXPECT_TRUE(t.model->state().unattended);
  EXPECT_TRUE(t.model->state().useVirtualDisplay);
  EXPECT_FALSE(t.model->state().allowInput);

  t.startListening();
  const auto firstCode = t.model->state().pairingCode;
  t.model->revokePairing();
  EXPECT_FALSE(t.model->state().unattended);
  EXPECT_EQ(t.fake.settings->boolValue("orvel.allowSavedPairingWithoutApproval"), false);
  EXPECT_FALSE(t.model->state().running);
  EXPECT_TRUE(t.model->state().pairingCode.empty());
  EXPECT_EQ(t.model->state().status, HostModel::pairingRevokedText);
  t.model->startHost();
  EXPECT_FALSE(t.model->state().pairingCode.empty());
  EXPECT_NE(t.model->state().pairingCode, firstCode);
}

TEST(HostModelSettings, RevokeThatCannotStoreTheSecretSaysWhy) {
  HostRig t;
  t.startListening();
  t.credentials->failNextUpdate(CredentialItems::writePermission);
  t.model->revokePairing();
  EXPECT_FALSE(t.model->state().running);
  EXPECT_EQ(t.model->state().status, "Keychain update failed: -61");
}

TEST(HostModelSettings, UnattendedHelloStartsCaptureWithoutAPendingRequest) {
  HostRig t;
  t.model->setUnattended(true);
  t.startListening();
  auto& client = t.connect();
  t.runCapture = false;
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  EXPECT_EQ(t.model->state().status, HostModel::startingText);
  EXPECT_FALSE(t.model->state().pendingName);
  t.runCapture = true;
  t.run();
  EXPECT_TRUE(t.model->state().active);
}

TEST(HostModelSettings, PermissionSummarySaysWhatIsMissing) {
  HostRig t;
  t.fake.permissions->screen = false;
  t.fake.permissions->input = false;
  t.model->refreshPermissions();
  EXPECT_EQ(t.model->state().permissionSummary,
            "Screen capture: not granted · Remote input: not granted");

  // A request asks the desktop (prompting for accessibility) and shows what it answers now.
  t.fake.permissions->input = true;
  t.model->requestAccessibility();
  EXPECT_EQ(t.fake.permissions->prompts, 1);
  EXPECT_EQ(t.model->state().permissionSummary,
            "Screen capture: not granted · Remote input: granted");
  t.fake.permissions->screen = true;
  t.model->requestScreenRecording();
  EXPECT_EQ(t.model->state().permissionSummary, "Screen capture: granted · Remote input: granted");
}

TEST(HostModelSettings, DiagnosticsFileDescribesTheHostWithAndWithoutAClient) {
  HostRig t(false);
  LaunchOptions options;
  options.interactiveNetwork = true;
  t.makeModel(options);
  t.startListening();
  auto& client = t.connect();
  t.model->disconnect();  // a session end writes the file
  auto d = readDiagnostics(t);
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"active",          "captureDisplay", "datagramRequested",
                                      "displayResult",   "drops",          "frames",
                                      "lastError",       "metrics",        "mirrorMain",
                                      "modeHeight",      "modeWidth",      "networkServiceClass",
                                      "pacingTargetFPS", "permissions",    "requestedFPS",
                                      "requestedHeight", "requestedWidth", "selectedDisplay",
                                      "status",          "virtualDisplay"}));
  EXPECT_EQ(d["requestedWidth"], 0);
  EXPECT_EQ(d["requestedHeight"], 0);
  EXPECT_EQ(d["requestedFPS"], 0);
  EXPECT_EQ(d["mirrorMain"], true);
  EXPECT_EQ(d["networkServiceClass"], "interactiveVideo");
  EXPECT_EQ(d["status"], HostModel::sessionEndedText);

  t.run();
  auto& second = t.connect();
  auto hello = HostRig::hello(1280, 720);
  hello.mediaDatagrams = true;
  second.sendJson(MessageKind::hello, hello);
  t.run();
  t.model->approveSession();
  t.run();
  t.frame();
  t.advance(1s);  // the tick rewrites it while active
  d = readDiagnostics(t);
  EXPECT_EQ(d["active"], true);
  EXPECT_EQ(d["requestedWidth"], 1280);
  EXPECT_EQ(d["requestedHeight"], 720);
  EXPECT_EQ(d["requestedFPS"], 60);
  EXPECT_EQ(d["datagramRequested"], true);
  EXPECT_EQ(d["captureDisplay"], HostRig::mainID);
  EXPECT_EQ(d["modeWidth"], 1920);
  EXPECT_EQ(d["pacingTargetFPS"], 60);
  EXPECT_EQ(d["frames"], 1);
  EXPECT_EQ(d["displayResult"], HostModel::fittedText);
  EXPECT_EQ(d["metrics"]["counters"]["encoded_frames"], 1);
  (void)client;
}

}  // namespace
}  // namespace orvel
