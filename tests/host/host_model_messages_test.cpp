// What each message kind from the client does, and when it is refused.
#include "core/files/file_transfer_message.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/protocol/desktop_command.hpp"
#include "core/protocol/remote_input.hpp"
#include "tests/host/host_model_rig.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::HostRig;

const std::string invalidText = OrvelError::invalidMessage().errorDescription();

TEST(HostModelMessages, HostToClientKindsAndBrokenPayloadsEndTheSession) {
  struct Case {
    const char* name;
    WireMessage message;
    std::string status;  // empty: the decoder's own text
  };
  const Case cases[] = {
      {"accepted", WireMessage(MessageKind::accepted, {}), invalidText},
      {"video", WireMessage(MessageKind::video, {1, 2, 3}), invalidText},
      {"pong", WireMessage(MessageKind::pong, Bytes(24, 0)), invalidText},
      {"windowList", WireMessage(MessageKind::windowList, {}), invalidText},
      {"sessionError", WireMessage(MessageKind::sessionError, {}), invalidText},
      {"mediaOffer", WireMessage(MessageKind::mediaOffer, {}), invalidText},
      {"cursor", WireMessage(MessageKind::cursor, {}), invalidText},
      {"second hello", WireMessage::json(MessageKind::hello, HostRig::hello()), invalidText},
      {"invalid profile", WireMessage::json(MessageKind::displayProfile, HostRig::hello(321, 240)),
       invalidText},
      {"undecodable input", WireMessage(MessageKind::input, {'{'}), ""},
      {"undecodable profile", WireMessage(MessageKind::displayProfile, {'x'}), ""},
      {"undecodable command", WireMessage(MessageKind::desktopControl, {'[', ']'}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig t;
    t.model->setAllowInput(true);
    auto& client = t.activeSession();
    client.send(c.message);
    t.run();
    EXPECT_FALSE(t.model->state().active);
    EXPECT_FALSE(t.model->hasChannel());
    EXPECT_GE(client.connection->cancelCount(), 1);
    if (!c.status.empty())
      EXPECT_EQ(t.model->state().status, c.status);
    else
      EXPECT_NE(t.model->state().status, HostModel::sessionEndedText);
  }
}

TEST(HostModelMessages, InvalidOrUndecodableHelloIsRefused) {
  const std::pair<const char*, WireMessage> cases[] = {
      {"odd width", WireMessage::json(MessageKind::hello, HostRig::hello(1921, 1080))},
      {"not JSON", WireMessage(MessageKind::hello, {'h', 'i'})},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    HostRig t;
    t.startListening();
    auto& client = t.connect();
    client.send(message);
    t.run();
    EXPECT_FALSE(t.model->hasChannel());
    EXPECT_FALSE(t.model->hello());
  }
}

TEST(HostModelMessages, InputActsOnlyWhileActiveWithInputOnAndNeverForProbes) {
  HostRig t;
  t.startListening();
  auto& client = t.connect();
  const RemoteInput key(RemoteInput::Action::keyDown, 0, 0, 0, 12, 0);
  client.sendJson(MessageKind::input, key);  // before hello and approval
  t.run();
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.model->approveSession();
  t.run();
  client.sendJson(MessageKind::input, key);  // input switched off
  t.run();
  EXPECT_TRUE(t.injector->inputs.empty());
  EXPECT_TRUE(t.model->state().active);

  t.model->setAllowInput(true);
  client.sendJson(MessageKind::input, key);
  t.run();
  client.sendJson(MessageKind::input, RemoteInput(RemoteInput::Action::move, 0.5, 0.5, 0, 0, 0));
  t.run();
  auto probe = key;
  probe.probeToken = 3;
  client.sendJson(MessageKind::input, probe);
  t.run();
  ASSERT_EQ(t.injector->inputs.size(), 2u);
  EXPECT_EQ(t.injector->inputs[0], key);
  EXPECT_EQ(t.counter("received_input_events"), 2u);
  EXPECT_EQ(t.counter("received_key_down_events"), 1u);
  // Every input after the hello is timed, also those it ignores.
  EXPECT_EQ(t.model->metrics()->snapshot().milliseconds.at("control_ui_dispatch_ms").count, 4);
}

TEST(HostModelMessages, SwitchingInputOffReleasesWhatTheClientHoldsAtOnce) {
  HostRig t;
  auto& client = t.activeSession();
  t.model->setAllowInput(true);
  client.sendJson(MessageKind::input, RemoteInput(RemoteInput::Action::keyDown, 0, 0, 0, 56, 0));
  t.run();
  const auto start = t.journal->size();
  t.model->setAllowInput(false);
  EXPECT_EQ(t.journalSince(start), std::vector<std::string>{"releaseAll"});
  client.sendJson(MessageKind::input, RemoteInput(RemoteInput::Action::keyUp, 0, 0, 0, 56, 0));
  t.run();
  EXPECT_EQ(t.injector->inputs.size(), 1u) << "input that follows is dropped";
}

TEST(HostModelMessages, PingOfEightBytesIsAnsweredWithStampsOthersAreIgnored) {
  HostRig t;
  auto& client = t.activeSession();
  client.send(MessageKind::ping, {1, 2, 3, 4, 5, 6, 7});
  t.run();
  client.send(MessageKind::ping, Bytes(9, 1));
  t.run();
  EXPECT_EQ(client.count(MessageKind::pong), 0u);
  EXPECT_TRUE(t.model->state().active);

  const Bytes stamp{0, 0, 0, 0, 0, 0, 0x30, 0x39};
  client.send(MessageKind::ping, stamp);
  t.run();
  ASSERT_EQ(client.count(MessageKind::pong), 1u);
  const auto& pong = client.last(MessageKind::pong)->payload;
  ASSERT_EQ(pong.size(), 24u);
  EXPECT_EQ(Bytes(pong.begin(), pong.begin() + 8), stamp);
  const auto now = t.clock->monotonicNanos();
  EXPECT_EQ(readBigEndian<std::uint64_t>(pong, 8), now);
  EXPECT_EQ(readBigEndian<std::uint64_t>(pong, 16), now);
}

TEST(HostModelMessages, DesktopControlListsBringsAndShowsTheDock) {
  HostRig t;
  t.model->setAllowInput(true);
  auto& client = t.activeSession();
  const DesktopWindow window(Uuid::random(), "Editor", "Notes");
  t.windows->windows = {window};
  client.sendJson(MessageKind::desktopControl, DesktopCommand(DesktopCommand::Action::listWindows));
  t.run();
  ASSERT_TRUE(client.last(MessageKind::windowList));
  const auto listed =
      json::decodeArray<DesktopWindow>(client.last(MessageKind::windowList)->payload);
  EXPECT_EQ(listed, t.windows->windows);

  const auto start = t.journal->size();
  client.sendJson(MessageKind::desktopControl,
                  DesktopCommand(DesktopCommand::Action::bringWindow, window.id));
  t.run();
  client.sendJson(MessageKind::desktopControl, DesktopCommand(DesktopCommand::Action::bringWindow));
  t.run();
  EXPECT_EQ(t.journalSince(start), std::vector<std::string>{"bring " + window.id.text() + " on " +
                                                            std::to_string(HostRig::mainID)});

  client.sendJson(MessageKind::desktopControl, DesktopCommand(DesktopCommand::Action::showDock));
  t.run();
  // Only the move to the bottom edge: no key that a Linux desktop would take for something else.
  EXPECT_EQ(t.injector->inputs,
            std::vector<RemoteInput>{RemoteInput(RemoteInput::Action::move, 0.5, 1.0, 0, 0, 0)});
}

TEST(HostModelMessages, DesktopControlIsIgnoredWithInputOff) {
  HostRig t;
  auto& client = t.activeSession();
  client.sendJson(MessageKind::desktopControl, DesktopCommand(DesktopCommand::Action::showDock));
  t.run();
  EXPECT_TRUE(t.injector->inputs.empty());
  EXPECT_TRUE(t.model->state().active);
}

TEST(HostModelMessages, KeyframeRequestsReachTheEncoder) {
  HostRig t;
  auto& client = t.activeSession();
  t.frame();
  t.frame();
  ASSERT_FALSE(t.backend->submitted.back().forceKeyframe);
  client.send(MessageKind::requestKeyframe);
  t.run();
  t.frame();
  EXPECT_TRUE(t.backend->submitted.back().forceKeyframe);

  // Without datagram media, a fallback still asks for a keyframe.
  t.advance(1s);
  client.send(MessageKind::mediaFallback);
  t.run();
  t.frame();
  EXPECT_TRUE(t.backend->submitted.back().forceKeyframe);
  EXPECT_TRUE(t.model->state().active);
}

TEST(HostModelMessages, VideoGoesOutOnTheChannelAndIsCounted) {
  HostRig t;
  auto& client = t.activeSession();
  t.frame();
  t.frame();
  EXPECT_EQ(client.count(MessageKind::video), 2u);
  const auto packet = VideoPacket::decode(client.last(MessageKind::video)->payload);
  EXPECT_EQ(packet.sequence, 2u);
  EXPECT_EQ(t.counter("encoded_frames"), 2u);
  EXPECT_EQ(t.counter("sent_frames"), 2u);
  EXPECT_EQ(t.model->metrics()->snapshot().milliseconds.at("encode_to_socket_ms").count, 2);

  t.advance(1s);  // the metrics tick publishes the counts
  EXPECT_EQ(t.model->state().frames, 2);
}

TEST(HostModelMessages, DisplayProfileRestartsCaptureWithTheNewSize) {
  HostRig t;
  auto& client = t.activeSession();
  const auto first = t.model->pipeline();
  const auto start = t.journal->size();
  client.sendJson(MessageKind::displayProfile, HostRig::hello(1280, 720));
  t.run();
  EXPECT_TRUE(t.model->state().active);
  EXPECT_NE(t.model->pipeline(), first);
  EXPECT_EQ(t.model->hello()->width, 1280);
  EXPECT_EQ(client.count(MessageKind::accepted), 2u);
  const auto info = client.last(MessageKind::accepted)->decode<SessionInfo>();
  EXPECT_EQ(std::pair(info.width, info.height), std::pair(std::int64_t{1280}, std::int64_t{720}));
  EXPECT_EQ(t.journalSince(start),
            (std::vector<std::string>{"releaseAll", "windowLease.restore", "mirror.restore",
                                      "arrangement.restore", "displayLease.restore",
                                      "displayLease.apply 7 1280x720"}));
}

TEST(HostModelMessages, RestartIsATeardownThatASessionEndingMeanwhileDoesNotResume) {
  HostRig t;
  auto& client = t.activeSession();
  t.runCapture = false;  // the old capture takes its time to stop
  client.sendJson(MessageKind::displayProfile, HostRig::hello(1280, 720));
  t.run();
  EXPECT_TRUE(t.model->cleaningUp());
  t.model->approveSession();  // pressed meanwhile: nothing starts beside the old capture
  t.run();
  EXPECT_FALSE(t.model->pipeline());
  client.send(MessageKind::goodbye);
  t.run();
  EXPECT_TRUE(t.model->cleaningUp()) << "the old capture still holds the leases";
  EXPECT_EQ(t.connect().connection->cancelCount(), 1) << "nobody comes in before they are back";

  const auto start = t.journal->size();
  const auto pipelines = t.pipelines.size();
  t.runCapture = true;
  t.run();
  EXPECT_FALSE(t.model->cleaningUp());
  EXPECT_EQ(t.journalSince(start),
            (std::vector<std::string>{"windowLease.restore", "mirror.restore",
                                      "arrangement.restore", "displayLease.restore"}));
  EXPECT_EQ(t.pipelines.size(), pipelines) << "the ended session's restart never resumed";
  auto& next = t.connect();
  EXPECT_EQ(next.connection->cancelCount(), 0);
}

TEST(HostModelMessages, SleepingMainDisplayRefusesWithSessionError) {
  HostRig t;
  t.fake.displays->update(HostRig::mainID, [](FakeDisplay& d) { d.asleep = true; });
  t.startListening();
  auto& client = t.connect();
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.model->approveSession();
  t.run();
  ASSERT_TRUE(client.last(MessageKind::sessionError));
  const auto& payload = client.last(MessageKind::sessionError)->payload;
  EXPECT_EQ(std::string(payload.begin(), payload.end()), HostModel::mainDisplayAsleepText);
  EXPECT_FALSE(t.model->hasChannel());
  EXPECT_FALSE(t.model->pipeline());
  EXPECT_EQ(t.model->state().status, HostModel::mainDisplayAsleepText);
  EXPECT_EQ(t.model->state().lastError, HostModel::mainDisplayAsleepText);
}

TEST(HostModelMessages, FileTransferWhileSwitchedOffIsAnsweredWithTheReason) {
  HostRig t;
  auto hello = HostRig::hello();
  hello.fileTransfer = true;
  auto& client = t.activeSession(hello);
  const auto info = client.last(MessageKind::accepted)->decode<SessionInfo>();
  EXPECT_EQ(info.fileTransfer, false);
  const auto id = Uuid::random();
  const FileTransferMessage offer(FileTransferMessage::Action::offer, id,
                                  FileOffer{id, "a.txt", 3});
  client.send(offer.wire());
  t.run();
  ASSERT_TRUE(client.last(MessageKind::fileTransfer));
  const auto reply = FileTransferMessage::decode(client.last(MessageKind::fileTransfer)->payload);
  EXPECT_EQ(reply.action, FileTransferMessage::Action::error);
  EXPECT_EQ(reply.id, offer.id);
  EXPECT_EQ(reply.reason, HostModel::fileTransferDisabledText);

  // Switching it on tells the client at once.
  t.model->setFileTransferEnabled(true);
  t.run();
  const auto capability =
      FileTransferMessage::decode(client.last(MessageKind::fileTransfer)->payload);
  EXPECT_EQ(capability.action, FileTransferMessage::Action::capability);
  EXPECT_EQ(capability.enabled, true);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(HostModelSync, ClipboardTravelsBothWaysOnlyWhileSwitchedOn) {
  HostRig t;
  t.fake.pasteboard->copyText("before the session");
  auto& client = t.activeSession();
  t.fake.pasteboard->copyText("copied while off");
  client.send(MessageKind::clipboard, Bytes{'x'});
  t.advance(std::chrono::seconds(2));
  EXPECT_EQ(client.count(MessageKind::clipboard), 0u);
  EXPECT_EQ(t.fake.pasteboard->text(), "copied while off");

  t.model->setClipboardEnabled(true);
  t.advance(std::chrono::seconds(1));  // the change made while off goes out now
  ASSERT_EQ(client.count(MessageKind::clipboard), 1u);
  const auto& sent = client.last(MessageKind::clipboard)->payload;
  EXPECT_EQ(std::string(sent.begin(), sent.end()), "copied while off");

  const std::string fromClient = "caf\xC3\xA9";
  client.send(MessageKind::clipboard, Bytes(fromClient.begin(), fromClient.end()));
  t.advance(std::chrono::seconds(2));
  EXPECT_EQ(t.fake.pasteboard->text(), fromClient);
  EXPECT_EQ(client.count(MessageKind::clipboard), 1u);  // not echoed back
}

TEST(HostModelSync, CursorGoesOnlyToAClientThatDrawsThePointer) {
  for (bool localPointer : {false, true}) {
    SCOPED_TRACE(localPointer);
    HostRig t;
    t.fake.cursor->show({1, 2, 3}, {24, 24}, {4, 2});
    t.fake.cursor->moveTo({960, 540});
    auto hello = HostRig::hello();
    hello.localPointer = localPointer;
    auto& client = t.activeSession(hello);
    t.advance(std::chrono::milliseconds(300));
    ASSERT_EQ(client.count(MessageKind::cursor), localPointer ? 1u : 0u);
    if (!localPointer) continue;
    const auto info = client.last(MessageKind::cursor)->decode<CursorInfo>();
    EXPECT_EQ(std::pair(info.x, info.y), std::pair(0.5, 0.5));
    t.model->disconnect();
    t.fake.cursor->moveTo({10, 10});
    t.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(client.count(MessageKind::cursor), 1u);  // nothing after the session
  }
}

}  // namespace
}  // namespace orvel
