// The controller's life from listener to teardown: states, deadlines, one client at a time,
// and callbacks of a finished session.
#include <set>

#include "core/security/credential_store.hpp"
#include "core/security/pairing_secret.hpp"
#include "tests/host/host_model_rig.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::HostRig;

TEST(HostModelAdmission, WalksThroughEveryStateOfASession) {
  HostRig t;
  const auto& s = t.model->state();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.status, HostState::initialStatus);

  t.model->startHost();
  ASSERT_TRUE(t.listener);
  EXPECT_TRUE(s.running);
  EXPECT_EQ(t.listener->starts, 1);
  EXPECT_EQ(t.listener->bindAddress, "127.0.0.1");
  EXPECT_EQ(t.fake.log->lines().back(), "info: Listener started on explicitly selected address");
  // The code shown is the stored secret.
  const auto stored = CredentialStore::load(CredentialStore::hostAccount, *t.credentials);
  ASSERT_TRUE(stored);
  EXPECT_EQ(s.pairingCode, PairingSecret::text(*stored));

  t.listener->report(HostListener::State::ready);
  t.run();
  EXPECT_EQ(s.status, "Listening on 127.0.0.1:48100 — pairing required");  // Listening

  auto& client = t.connect();  // Connected
  EXPECT_TRUE(t.model->hasChannel());
  EXPECT_EQ(s.status, SecureChannel::connectedText);

  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();  // Pending approval
  EXPECT_EQ(s.status, HostModel::awaitingApprovalText);
  EXPECT_EQ(s.pendingName, "Tablet");

  t.runCapture = false;
  const int changesBefore = t.changes;
  t.model->approveSession();  // Starting
  EXPECT_GT(t.changes, changesBefore);
  EXPECT_EQ(s.status, HostModel::startingText);
  EXPECT_FALSE(s.pendingName);
  EXPECT_TRUE(t.model->pipeline());
  EXPECT_FALSE(s.active);

  t.runCapture = true;
  t.run();  // Active
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.status, "Streaming 1920 × 1080 · H.264 · TLS 1.2 PSK");
  EXPECT_EQ(t.fake.power->activeCount(), 1);
  EXPECT_EQ(t.injector->display(), HostRig::mainID);
  ASSERT_TRUE(client.last(MessageKind::accepted));

  t.runCapture = false;
  client.send(MessageKind::goodbye);
  t.run();  // Cleaning up
  EXPECT_FALSE(s.active);
  EXPECT_TRUE(t.model->cleaningUp());
  EXPECT_EQ(s.status, HostModel::sessionEndedText);
  EXPECT_EQ(t.fake.power->activeCount(), 0);
  EXPECT_GE(client.connection->cancelCount(), 1);

  t.runCapture = true;
  t.run();  // Listening again
  EXPECT_FALSE(t.model->cleaningUp());

  // The session's log lines carry one session id and the client's name as fields, never in
  // the text, where a name from the network could forge lines.
  std::vector<std::string> events;
  std::set<std::string> sessions;
  const auto lines = t.fake.log->lines();
  const auto contexts = t.fake.log->contexts();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("Tablet"), std::string::npos) << lines[i];
    if (contexts[i].client.empty()) continue;
    EXPECT_EQ(contexts[i].client, "Tablet");
    events.push_back(contexts[i].event);
    sessions.insert(contexts[i].session);
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"session-requested", "capture-started", "session-ended"}));
  EXPECT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(Uuid::parse(*sessions.begin()));

  t.model->stopHost();  // Stopped
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.status, HostModel::stoppedText);
  EXPECT_TRUE(s.pairingCode.empty());
  EXPECT_EQ(t.listener->cancels, 1);
  EXPECT_FALSE(t.listener->hasStateHandler());
}

TEST(HostModelAdmission, OnlyOneConnectionIsTakenAndNoneWhileStoppedOrCleaningUp) {
  HostRig t;
  t.activeSession();
  EXPECT_TRUE(t.listener->channelHeld) << "others are closed before their handshake";
  auto& second = t.connect();
  EXPECT_EQ(second.connection->cancelCount(), 1);
  EXPECT_FALSE(second.connection->isStarted());
  EXPECT_TRUE(t.model->state().active);

  // While the old capture is still stopping.
  t.runCapture = false;
  t.model->disconnect();
  t.run();
  ASSERT_TRUE(t.model->cleaningUp());
  EXPECT_TRUE(t.listener->channelHeld);
  EXPECT_EQ(t.connect().connection->cancelCount(), 1);

  t.runCapture = true;
  t.run();
  EXPECT_FALSE(t.listener->channelHeld);
  EXPECT_EQ(t.connect().connection->cancelCount(), 0);

  // A connection the old listener hands over after the host stopped.
  auto oldListener = t.listener;
  t.model->disconnect();
  t.model->stopHost();
  auto late = oldListener->connect(t.main);
  t.run();
  EXPECT_EQ(late->cancelCount(), 1);
}

TEST(HostModelAdmission, ApprovalDeadlineRunsFromTheConnectionNotTheHello) {
  HostRig t;
  t.startListening();
  auto& client = t.connect();
  t.advance(20s);
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  ASSERT_EQ(t.model->state().status, HostModel::awaitingApprovalText);
  t.advance(9s);
  EXPECT_TRUE(t.model->hasChannel());
  t.advance(1s);
  // The channel closes; its close ends the session.
  EXPECT_FALSE(t.model->hasChannel());
  EXPECT_FALSE(t.model->hello());
  EXPECT_EQ(t.model->state().status, HostModel::sessionEndedText);
}

TEST(HostModelAdmission, DeadlineOfAnEndedSessionDoesNotTouchTheNextOne) {
  HostRig t;
  t.startListening();
  t.connect();
  t.advance(10s);
  t.model->disconnect();
  t.run();
  t.connect();
  t.advance(25s);  // the first session's deadline has passed
  EXPECT_TRUE(t.model->hasChannel());
  t.advance(5s);
  EXPECT_FALSE(t.model->hasChannel());
}

TEST(HostModelAdmission, CaptureThatDoesNotStartIn20SecondsEndsTheSession) {
  HostRig t;
  t.startListening();
  auto& client = t.connect();
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.runCapture = false;  // capture never answers
  t.model->approveSession();
  t.advance(19s);
  EXPECT_TRUE(t.model->pipeline());
  t.advance(1s);
  EXPECT_FALSE(t.model->pipeline());
  EXPECT_EQ(t.model->state().status, HostModel::captureTimeoutText);
  EXPECT_EQ(t.model->state().lastError, HostModel::captureTimeoutText);
  EXPECT_FALSE(client.last(MessageKind::accepted));
}

TEST(HostModelAdmission, SilentClientTimesOutButOneThatPingsStays) {
  HostRig t;
  auto& client = t.activeSession();
  const Bytes stamp(8, 0);
  for (int i = 0; i < 30; ++i) {
    client.send(MessageKind::ping, stamp);
    t.advance(1s);
  }
  EXPECT_TRUE(t.model->state().active);
  t.advance(14s);  // 15 s since the last ping
  EXPECT_TRUE(t.model->state().active);
  t.advance(1s);
  EXPECT_FALSE(t.model->state().active);
  EXPECT_EQ(t.model->state().status, HostModel::timedOutText);
}

TEST(HostModelAdmission, LateCallbacksOfAnEndedSessionChangeNothing) {
  HostRig t;
  t.activeSession();
  auto oldPipeline = t.model->pipeline();
  t.model->disconnect();
  t.run();
  t.startListening();
  auto& client = t.connect();
  const auto status = t.model->state().status;
  ASSERT_TRUE(oldPipeline->onError);
  oldPipeline->onError("late failure");
  t.run();
  EXPECT_EQ(t.model->state().status, status);
  EXPECT_TRUE(t.model->hasChannel());
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  EXPECT_EQ(t.model->state().status, HostModel::awaitingApprovalText);
}

TEST(HostModelAdmission, AClientOutrunningTheMainExecutorStopsBeingRead) {
  // The channel on a queue of its own, so that main can fall behind it.
  for (const auto kind : {MessageKind::input, MessageKind::clipboard}) {
    SCOPED_TRACE(static_cast<int>(kind));
    HostRig t;
    t.startListening();
    auto channelQueue = std::make_shared<ManualExecutor>(t.clock);
    auto connection = t.listener->connect(channelQueue);
    t.run();
    channelQueue->runUntilIdle();
    connection->reportState(ConnectionState::ready);
    channelQueue->runUntilIdle();
    const Bytes frame =
        WireMessage(kind, Bytes(kind == MessageKind::input ? 40 : 3 * 1024 * 1024)).encoded();
    std::size_t delivered = 0;
    while (connection->deliver(frame)) {
      channelQueue->runUntilIdle();
      ASSERT_LT(++delivered, 10'000u) << "reading never stopped";
    }
    EXPECT_LE(delivered, HostModel::maximumWaitingMessages);
    EXPECT_LE(delivered * frame.size(), HostModel::maximumWaitingBytes + frame.size());
    EXPECT_GE(t.main->pendingCount(), delivered) << "main has run none of them yet";

    t.main->runUntilIdle();
    channelQueue->runUntilIdle();
    EXPECT_TRUE(connection->hasPendingReceive()) << "reading resumes once main caught up";
    connection->cancel();
    channelQueue->runUntilIdle();
    t.run();
  }
}

TEST(HostModelAdmission, EndSessionReleasesInputThenRestoresLeasesAfterCaptureStopped) {
  HostRig t;
  t.activeSession();
  t.runCapture = false;
  const auto start = t.journal->size();
  t.model->disconnect();
  t.run();
  EXPECT_EQ(t.journalSince(start), (std::vector<std::string>{"releaseAll", "windows.reset"}));
  EXPECT_TRUE(t.fake.capture->lastStream()->running());

  t.runCapture = true;
  t.run();
  EXPECT_TRUE(t.fake.capture->lastStream()->stopped());
  EXPECT_EQ(
      t.journalSince(start),
      (std::vector<std::string>{"releaseAll", "windows.reset", "windowLease.restore",
                                "mirror.restore", "arrangement.restore", "displayLease.restore"}));
}

TEST(HostModelAdmission, ListenerFailureStopsTheHostAndSaysWhy) {
  HostRig t;
  t.model->startHost();
  t.listener->report(HostListener::State::failed, ConnectionError{"Address already in use"});
  t.run();
  const auto& s = t.model->state();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.lastError, "Listener failed: Address already in use");
  EXPECT_EQ(s.status, s.lastError);
  EXPECT_EQ(t.fake.log->lines().back(), "error: Listener failed: Address already in use");
}

TEST(HostModelAdmission, AddressOutsideThePolicyLeavesTheHostStopped) {
  HostRig t;
  t.model->setBindAddress("0.0.0.0");
  t.model->startHost();
  EXPECT_FALSE(t.listener);
  EXPECT_FALSE(t.model->state().running);
  EXPECT_EQ(t.model->state().status, OrvelError::invalidAddress().errorDescription());

  t.model->setBindAddress("192.168.1.20");
  t.model->startHost();
  EXPECT_FALSE(t.model->state().running);
  t.model->setAllowLocalNetwork(true);
  t.model->startHost();
  EXPECT_TRUE(t.model->state().running);
}

TEST(HostModelAdmission, SecretThatCannotBeStoredKeepsTheHostStopped) {
  HostRig t;
  t.credentials->failNextAdd(CredentialItems::writePermission);
  t.model->startHost();
  EXPECT_FALSE(t.model->state().running);
  EXPECT_TRUE(t.model->state().pairingCode.empty());
  EXPECT_EQ(t.model->state().status, "Keychain save failed: -61");
}

TEST(HostModelAdmission, StopHostRestoresEverythingInOrder) {
  HostRig t;
  t.activeSession();
  const auto start = t.journal->size();
  t.model->stopHost();
  t.run();
  EXPECT_EQ(
      t.journalSince(start),
      (std::vector<std::string>{"releaseAll", "windows.reset", "windowLease.restore",
                                "mirror.restore", "arrangement.restore", "displayLease.restore"}));
  EXPECT_EQ(t.model->state().status, HostModel::stoppedText);
}

}  // namespace
}  // namespace orvel
