// From approval to streaming: which display is captured and how it is fitted, the accepted
// reply, datagram media, and failures on the way.
#include "core/media/datagram_video.hpp"
#include "core/protocol/media_offer.hpp"
#include "tests/host/host_model_rig.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::HostRig;

constexpr DisplayId virtualID = FakeVirtualDisplays::firstId;

// A client asking for its own shape, with the switches that decide how the host fits it.
SessionHello request(std::int64_t width, std::int64_t height, std::optional<bool> mirrorMain,
                     std::optional<bool> fillMonitor) {
  SessionHello hello("Tablet", width, height, 60, true);
  hello.mirrorMain = mirrorMain;
  hello.fillMonitor = fillMonitor;
  return hello;
}

TEST(HostModelStart, AcceptedCarriesTheCaptureAndNeverAMediaOffer) {
  HostRig t;
  auto hello = HostRig::hello(2732, 2048);
  hello.localPointer = true;
  auto& client = t.activeSession(hello);
  ASSERT_EQ(client.count(MessageKind::accepted), 1u);
  const auto info = client.last(MessageKind::accepted)->decode<SessionInfo>();
  EXPECT_EQ(std::tuple(info.width, info.height, info.fps),
            std::tuple(std::int64_t{2732}, std::int64_t{1536}, std::optional<std::int64_t>{60}));
  EXPECT_EQ(info.displayResult, "Main desktop · proportional borders (Not attempted)");
  EXPECT_EQ(info.localPointer, true);
  EXPECT_FALSE(info.mediaOffer);
  EXPECT_EQ(client.count(MessageKind::mediaOffer), 0u);
  EXPECT_EQ(t.fake.log->lines().back(), "info: Locally approved capture started");
}

TEST(HostModelStart, DatagramOfferFollowsAcceptedAsItsOwnMessage) {
  asio::io_context io;
  HostRig t(false);
  t.io = &io;
  t.makeMedia = [&] { return DatagramVideo::create(io, t.main, {true, t.clock}); };
  t.makeModel();
  auto hello = HostRig::hello();
  hello.mediaDatagrams = true;
  auto& client = t.activeSession(hello);
  ASSERT_TRUE(t.model->media());
  const auto kinds = client.kinds();
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], MessageKind::accepted);
  EXPECT_EQ(kinds[1], MessageKind::mediaOffer);
  EXPECT_FALSE(client.last(MessageKind::accepted)->decode<SessionInfo>().mediaOffer);
  const auto offer = client.last(MessageKind::mediaOffer)->decode<MediaOffer>();
  EXPECT_NE(offer.port, 0);

  // A client joins the datagram path, and video goes there rather than to the channel.
  auto joined = DatagramVideo::create(io, t.main, {true, t.clock});
  int datagramFrames = 0;
  bool ready = false;
  joined->onReady = [&] { ready = true; };
  joined->onVideo = [&](const Bytes&) { ++datagramFrames; };
  joined->connect("127.0.0.1", offer.port, offer.key);
  // Real datagrams on loopback: each round also waits, bounded, for the sockets, which a loaded
  // machine may not have served by the time the manual clock has run on.
  const auto awaitSockets = [&] {
    io.restart();
    io.run_one_for(std::chrono::milliseconds(10));
  };
  for (int i = 0; i < 200 && !ready; ++i) {
    awaitSockets();
    t.advance(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ready);
  const auto onChannel = client.count(MessageKind::video);
  t.frame();
  for (int i = 0; i < 200 && datagramFrames == 0; ++i) {
    awaitSockets();
    t.run();
  }
  EXPECT_EQ(datagramFrames, 1);
  EXPECT_EQ(client.count(MessageKind::video), onChannel);

  // Giving the datagram path up returns video to the channel.
  client.send(MessageKind::mediaFallback);
  t.run();
  EXPECT_FALSE(t.model->media());
  t.frame();
  EXPECT_EQ(client.count(MessageKind::video), onChannel + 1);
  joined->close();
  t.model->disconnect();
  t.run();
}

TEST(HostModelStart, DatagramListenerThatCannotStartFallsBackToTheChannel) {
  HostRig t(false);
  t.makeMedia = []() -> std::shared_ptr<DatagramVideo> { throw OrvelError::invalidAddress(); };
  t.makeModel();
  auto hello = HostRig::hello();
  hello.mediaDatagrams = true;
  auto& client = t.activeSession(hello);
  EXPECT_FALSE(t.model->media());
  EXPECT_EQ(t.counter("media_fallbacks"), 1u);
  t.frame();
  EXPECT_EQ(client.count(MessageKind::video), 1u);
}

TEST(HostModelStart, SessionEndingWhileCaptureStartsSendsNoAccepted) {
  HostRig t;
  t.startListening();
  auto& client = t.connect();
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.runCapture = false;
  t.model->approveSession();
  t.run();
  auto pipeline = t.model->pipeline();
  client.send(MessageKind::goodbye);
  t.run();
  t.runCapture = true;
  t.run();
  EXPECT_EQ(client.count(MessageKind::accepted), 0u);
  EXPECT_FALSE(t.model->state().active);
  EXPECT_FALSE(t.model->cleaningUp());
  ASSERT_FALSE(t.fake.capture->streams().empty());
  for (const auto& stream : t.fake.capture->streams()) EXPECT_FALSE(stream->running());
}

TEST(HostModelStart, TheStatusSaysWhileTheDesktopsOwnDialogWaits) {
  HostRig t;
  t.fake.capture->ask(true);  // a dialog before any start is not this host's
  t.run();
  EXPECT_NE(t.model->state().status, HostModel::askingDesktopText);
  t.startListening();
  auto& client = t.connect();
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.runCapture = false;
  t.model->approveSession();
  t.run();
  t.fake.capture->ask(true);
  t.run();
  EXPECT_EQ(t.model->state().status, HostModel::askingDesktopText);
  EXPECT_EQ(t.fake.log->lines().back(),
            "info: The desktop asks its user to allow sharing the screen");
  t.fake.capture->ask(false);
  t.run();
  EXPECT_EQ(t.model->state().status, HostModel::startingText);
  t.fake.capture->ask(true);
  t.runCapture = true;
  t.run();
  EXPECT_TRUE(t.model->state().active);
  t.fake.capture->ask(false);  // answered late: streaming is not undone
  t.run();
  EXPECT_EQ(t.model->state().status, "Streaming 1920 × 1080 · H.264 · TLS 1.2 PSK");
}

TEST(HostModelStart, CaptureFailureEndsTheSessionWithItsText) {
  HostRig t;
  t.fake.capture->setAccess(false);
  t.startListening();
  auto& client = t.connect();
  client.sendJson(MessageKind::hello, HostRig::hello());
  t.run();
  t.model->approveSession();
  t.run();
  EXPECT_FALSE(t.model->hasChannel());
  EXPECT_EQ(t.model->state().status, CapturePipeline::permissionText);
  EXPECT_EQ(t.model->state().lastError, CapturePipeline::permissionText);
  EXPECT_EQ(t.fake.log->lines().back(),
            std::string("error: Capture failed: ") + CapturePipeline::permissionText);
}

TEST(HostModelStart, DisplayIsChosenAndFittedByTheRequest) {
  struct Case {
    const char* name;
    SessionHello hello;
    bool useVirtualDisplay;
    bool matchMonitor;
    bool mirrorSucceeds;
    bool arrangementSucceeds;
    DisplayId captured;
    std::string displayStatus;
    std::vector<std::string> journal;  // the fitting steps
  };
  const std::string v = std::to_string(virtualID);
  const std::string refused = "Main desktop · proportional borders (mirror refused)";
  const Case cases[] = {
      {"mirrorMain absent is the main display",
       request(1920, 1080, std::nullopt, std::nullopt),
       false,
       false,
       false,
       false,
       HostRig::mainID,
       HostModel::fittedText,
       {}},
      {"match monitor applies the mode",
       request(1280, 720, true, std::nullopt),
       false,
       true,
       false,
       false,
       HostRig::mainID,
       HostModel::fittedText,
       {"displayLease.apply 7 1280x720"}},
      {"fill monitor with a matching shape",
       request(1280, 720, true, true),
       true,
       false,
       false,
       false,
       HostRig::mainID,
       HostModel::fittedText,
       {"displayLease.apply 7 1280x720"}},
      {"fill monitor, mirrored onto a virtual display",
       request(1366, 1024, true, true),
       true,
       false,
       true,
       false,
       virtualID,
       HostModel::fittedText,
       {"displayLease.apply 7 1366x1024", "mirror.apply 7 " + v}},
      {"fill monitor, arranged instead",
       request(1366, 1024, true, true),
       true,
       false,
       false,
       true,
       virtualID,
       HostModel::fittedText,
       {"displayLease.apply 7 1366x1024", "mirror.apply 7 " + v, "mirror.restore",
        "windowLease.record", "arrangement.apply " + v, "windowLease.fit"}},
      {"fill monitor, nothing works",
       request(1366, 1024, true, true),
       true,
       false,
       false,
       false,
       HostRig::mainID,
       refused,
       {"displayLease.apply 7 1366x1024", "mirror.apply 7 " + v, "mirror.restore",
        "windowLease.record", "arrangement.apply " + v, "windowLease.restore",
        "arrangement.restore"}},
      {"fill monitor without virtual displays",
       request(1366, 1024, true, true),
       false,
       false,
       false,
       false,
       HostRig::mainID,
       "Main desktop · proportional borders (Not attempted)",
       {"displayLease.apply 7 1366x1024"}},
      {"separate desktop",
       request(1366, 1024, false, std::nullopt),
       true,
       true,
       false,
       false,
       virtualID,
       "Separate Mac desktop · 1366 × 1024",
       {"arrangement.apply " + v}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig t;
    t.fake.capture->setDisplays({{HostRig::mainID, 1920, 1080}, {virtualID, 1366, 1024}});
    t.model->setUseVirtualDisplay(c.useVirtualDisplay);
    t.model->setMatchMonitor(c.matchMonitor);
    t.model->setSelectedDisplay(99);  // mirroring the main display resets it
    t.mirror->succeeds = c.mirrorSucceeds;
    t.arrangement->succeeds = c.arrangementSucceeds;
    t.arrangement->onSuccess = [&t](DisplayId id) { t.fake.displays->setMain(id); };
    t.startListening();
    auto& client = t.connect();
    client.sendJson(MessageKind::hello, c.hello);
    t.run();
    const auto start = t.journal->size();
    t.model->approveSession();
    t.run();
    ASSERT_TRUE(t.model->state().active) << t.model->state().status;
    EXPECT_EQ(t.model->pipeline()->displayID(), c.captured);
    EXPECT_EQ(t.model->state().displayStatus, c.displayStatus);
    EXPECT_EQ(t.journalSince(start), c.journal);
    if (c.hello.mirrorsMain()) {
      EXPECT_EQ(t.model->state().selectedDisplay, HostRig::mainID);
    }
    EXPECT_EQ(t.model->hasVirtualDisplay(), c.captured == virtualID);
  }
}

TEST(HostModelStart, RefusedVirtualDesktopEndsTheSessionWithItsReason) {
  HostRig t;
  t.model->setUseVirtualDisplay(true);
  t.fake.virtualDisplays->refuse(VirtualDisplays::refusedText);
  t.startListening();
  auto& client = t.connect();
  client.sendJson(MessageKind::hello, request(1366, 1024, false, std::nullopt));
  t.run();
  t.model->approveSession();
  t.run();
  EXPECT_FALSE(t.model->hasChannel());
  EXPECT_EQ(t.model->state().status, VirtualDisplays::refusedText);
  EXPECT_EQ(t.model->state().lastError, VirtualDisplays::refusedText);
}

TEST(HostModelStart, VirtualDisplayIsRemovedWhenTheSessionEnds) {
  HostRig t;
  t.fake.capture->setDisplays({{HostRig::mainID, 1920, 1080}, {virtualID, 1366, 1024}});
  t.model->setUseVirtualDisplay(true);
  t.activeSession(request(1366, 1024, false, std::nullopt));
  ASSERT_TRUE(t.model->hasVirtualDisplay());
  t.model->disconnect();
  t.run();
  const auto online = t.fake.displays->onlineDisplays();
  EXPECT_EQ(online, std::vector<DisplayId>{HostRig::mainID});
}

}  // namespace
}  // namespace orvel
