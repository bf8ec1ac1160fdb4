#include "core/security/secure_channel.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/runtime/manual_executor.hpp"
#include "core/security/scripted_connection.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

Bytes frameOf(MessageKind kind, Bytes payload) {
  return WireMessage(kind, std::move(payload)).encoded();
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The channel on virtual time, over a connection the test plays.
struct ChannelRig {
  ChannelRig() {
    channel = SecureChannel::create(connection, executor);
    channel->onMessage = [this](WireMessage message) { messages.push_back(std::move(message)); };
    channel->onState = [this](const std::string& text) { states.push_back(text); };
    channel->onReady = [this] { ++readyCount; };
    channel->onClose = [this] { ++closeCount; };
  }

  void run() { executor->runUntilIdle(); }
  void advance(Nanos delta) { executor->advance(delta); }
  void start(double timeoutSeconds = 12) {
    channel->start(timeoutSeconds);
    run();
  }
  void startReady() {
    start();
    report(ConnectionState::ready);
  }
  void report(ConnectionState state, const std::optional<ConnectionError>& error = std::nullopt) {
    connection->reportState(state, error);
    run();
  }
  void receive(Bytes bytes, bool isComplete = false,
               const std::optional<ConnectionError>& error = std::nullopt) {
    ASSERT_TRUE(connection->deliver(std::move(bytes), isComplete, error));
    run();
  }
  // Sends and runs the queue; the completion's answer lands in the returned slot.
  std::shared_ptr<std::optional<bool>> send(MessageKind kind, Bytes payload = {}) {
    auto result = std::make_shared<std::optional<bool>>();
    channel->send(WireMessage(kind, std::move(payload)), [result](bool ok) { *result = ok; });
    run();
    return result;
  }
  void completeSend(const std::optional<ConnectionError>& error = std::nullopt) {
    ASSERT_TRUE(connection->completeSend(error));
    run();
  }
  bool closed() const { return closeCount > 0; }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<ScriptedConnection> connection = ScriptedConnection::create();
  std::shared_ptr<SecureChannel> channel;
  std::vector<WireMessage> messages;
  std::vector<std::string> states;
  int readyCount = 0;
  int closeCount = 0;
};

class SecureChannelTest : public ::testing::Test, public ChannelRig {};

TEST_F(SecureChannelTest, GivesUpOnAConnectionNotReadyWithinTheClampedTimeOut) {
  const struct {
    double requested;
    Nanos waited;
  } cases[] = {{0.2, 1s}, {45, 30s}, {12, 12s}, {0, 1s}, {-3, 1s}, {NAN, 1s}, {INFINITY, 30s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    ChannelRig fresh;
    fresh.start(c.requested);
    EXPECT_TRUE(fresh.connection->isStarted());
    fresh.advance(c.waited - 1ms);
    EXPECT_FALSE(fresh.closed());
    fresh.advance(1ms);
    EXPECT_EQ(fresh.closeCount, 1);
    EXPECT_EQ(fresh.connection->cancelCount(), 1);
    EXPECT_TRUE(fresh.states.empty()) << "a time-out has no status text";
  }
}

TEST_F(SecureChannelTest, ReadyConnectionOutlivesTheTimeOutAndStartsReading) {
  startReady();
  EXPECT_EQ(states, std::vector<std::string>{"TLS 1.2 PSK connected"});
  EXPECT_EQ(readyCount, 1);
  EXPECT_TRUE(connection->hasPendingReceive());
  EXPECT_EQ(connection->lastReceiveMaximum(), 65'536u);
  advance(31s);
  EXPECT_FALSE(closed());
}

TEST_F(SecureChannelTest, DeliversFramesInOrderHoweverTheStreamIsCut) {
  startReady();
  const Bytes stream =
      joined({frameOf(MessageKind::hello, bytesOf("{}")), frameOf(MessageKind::ping, Bytes(8, 1)),
              frameOf(MessageKind::goodbye, {})});
  // One chunk ending inside a header, one inside a payload, one with the rest.
  receive(Bytes(stream.begin(), stream.begin() + 5));
  EXPECT_TRUE(messages.empty());
  receive(Bytes(stream.begin() + 5, stream.begin() + 14));
  EXPECT_EQ(messages.size(), 1u);
  receive(Bytes(stream.begin() + 14, stream.end()));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], WireMessage(MessageKind::hello, bytesOf("{}")));
  EXPECT_EQ(messages[1], WireMessage(MessageKind::ping, Bytes(8, 1)));
  EXPECT_EQ(messages[2], WireMessage(MessageKind::goodbye, {}));
  EXPECT_TRUE(connection->hasPendingReceive());
  EXPECT_FALSE(closed());
}

TEST_F(SecureChannelTest, StopsReadingWhileTheOwnerHoldsTooMuchAndResumesAsItLetsGo) {
  // Each case: the limit, the frames of one chunk, and how many receipts must go before
  // reading resumes.
  const struct {
    const char* name;
    SecureChannel::ReceiveLimit limit;
    std::vector<Bytes> frames;
    std::size_t releasedBeforeResuming;
  } cases[] = {
      {"message count",
       {3, 1 << 20},
       std::vector<Bytes>(5, frameOf(MessageKind::input, Bytes(20))),
       3},
      {"bytes", {100, 1000}, std::vector<Bytes>(2, frameOf(MessageKind::clipboard, Bytes(600))), 1},
      {"under the limit",
       {10, 1 << 20},
       std::vector<Bytes>(2, frameOf(MessageKind::ping, Bytes(8))),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelRig rig;
    std::vector<SecureChannel::Receipt> held;
    rig.channel->limit = c.limit;
    rig.channel->onHeldMessage = [&](WireMessage message, SecureChannel::Receipt receipt) {
      rig.messages.push_back(std::move(message));
      held.push_back(std::move(receipt));
    };
    rig.startReady();
    Bytes chunk;
    for (const auto& frame : c.frames) chunk.insert(chunk.end(), frame.begin(), frame.end());
    rig.receive(chunk);
    EXPECT_EQ(rig.messages.size(), c.frames.size()) << "a chunk already read is delivered";
    EXPECT_EQ(rig.connection->hasPendingReceive(), c.releasedBeforeResuming == 0);
    for (std::size_t i = 0; i < c.releasedBeforeResuming; ++i) {
      EXPECT_FALSE(rig.connection->hasPendingReceive()) << "after " << i << " released";
      held[i].reset();
      rig.run();
    }
    EXPECT_TRUE(rig.connection->hasPendingReceive());
    EXPECT_FALSE(rig.closed());
  }
}

TEST_F(SecureChannelTest, ReceiptsOutlivingTheChannelAreHarmless) {
  std::vector<SecureChannel::Receipt> held;
  channel->limit = {1, 1 << 20};
  channel->onHeldMessage = [&](WireMessage, SecureChannel::Receipt receipt) {
    held.push_back(std::move(receipt));
  };
  startReady();
  receive(frameOf(MessageKind::ping, Bytes(8)));
  EXPECT_FALSE(connection->hasPendingReceive());
  channel->close();
  run();
  channel.reset();
  held.clear();
  run();
  EXPECT_EQ(closeCount, 1);
}

TEST_F(SecureChannelTest, ClosesOnABadFrameWithoutDeliveringAnythingFromThatChunk) {
  Bytes badMagic = frameOf(MessageKind::ping, {});
  badMagic[0] = 0x50;
  Bytes oversized = frameOf(MessageKind::video, {});
  oversized[4] = 0x01;  // 16 MiB announced
  const struct {
    const char* name;
    Bytes chunk;
    const char* text;
  } cases[] = {
      {"wrong magic", joined({frameOf(MessageKind::hello, {}), badMagic}), "Invalid ORVEL message"},
      {"oversized", joined({frameOf(MessageKind::hello, {}), oversized}),
       "Message exceeds the bounded frame limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelRig fresh;
    fresh.startReady();
    fresh.receive(c.chunk);
    EXPECT_TRUE(fresh.messages.empty());
    EXPECT_EQ(fresh.states.back(), c.text);
    EXPECT_EQ(fresh.closeCount, 1);
    EXPECT_FALSE(fresh.connection->hasPendingReceive());
  }
}

TEST_F(SecureChannelTest, ClosesSilentlyAtTheEndOfTheStreamOrOnAReceiveError) {
  const struct {
    const char* name;
    bool isComplete;
    std::optional<ConnectionError> error;
  } cases[] = {{"end of stream", true, std::nullopt},
               {"receive error", false, ConnectionError{"Connection reset by peer"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelRig fresh;
    fresh.startReady();
    // Bytes that arrive with the end are still delivered.
    fresh.receive(frameOf(MessageKind::goodbye, {}), c.isComplete, c.error);
    EXPECT_EQ(fresh.messages.size(), 1u);
    EXPECT_EQ(fresh.states.size(), 1u) << "only the connected notice";
    EXPECT_EQ(fresh.closeCount, 1);
  }
}

TEST_F(SecureChannelTest, ReportsConnectionTroubleAndClosesOnce) {
  const struct {
    const char* name;
    ConnectionState state;
    std::optional<NetworkPath> path;
    std::string text;
  } cases[] = {
      {"failed", ConnectionState::failed, std::nullopt, "boom"},
      {"waiting without a path", ConnectionState::waiting, std::nullopt,
       "Waiting: boom · network path: unavailable"},
      {"waiting on a path", ConnectionState::waiting, NetworkPath{false, "notAvailable"},
       "Waiting: boom · network path: notAvailable"},
      {"local network denied", ConnectionState::waiting, NetworkPath{true, "localNetworkDenied"},
       "Local network access is off for ORVEL. Enable it in iPad Settings > Privacy & Security > "
       "Local Network."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelRig fresh;
    fresh.start();
    fresh.connection->setPath(c.path);
    fresh.report(c.state, ConnectionError{"boom"});
    EXPECT_EQ(fresh.states, std::vector<std::string>{c.text});
    EXPECT_EQ(fresh.closeCount, 1);
    EXPECT_EQ(fresh.readyCount, 0);
    EXPECT_FALSE(fresh.connection->hasStateHandler());
  }
}

TEST_F(SecureChannelTest, KeepsOneVideoFrameInFlightAndRefusesTheNext) {
  startReady();
  EXPECT_TRUE(channel->isVideoReady());
  auto first = send(MessageKind::video, Bytes(1000, 7));
  EXPECT_FALSE(channel->isVideoReady());
  auto second = send(MessageKind::video, Bytes(1000, 8));
  EXPECT_EQ(*second, false);
  EXPECT_FALSE(first->has_value());
  EXPECT_EQ(connection->sent().size(), 1u) << "the refused frame never reaches the connection";

  // Control frames pass while video waits.
  auto control = send(MessageKind::input, bytesOf("{}"));
  EXPECT_EQ(connection->sent().size(), 2u);

  completeSend();
  EXPECT_EQ(*first, true);
  EXPECT_TRUE(channel->isVideoReady());
  completeSend();
  EXPECT_EQ(*control, true);
  EXPECT_EQ(*send(MessageKind::video, Bytes(10, 9)), std::nullopt);
  EXPECT_FALSE(closed());
  EXPECT_EQ(connection->sent()[0], frameOf(MessageKind::video, Bytes(1000, 7)));
}

TEST_F(SecureChannelTest, GivesUpOnTheHundredAndTwentyNinthUnprocessedControlFrame) {
  startReady();
  std::vector<std::shared_ptr<std::optional<bool>>> pending;
  auto video = send(MessageKind::video, Bytes(10, 1));  // video does not count
  for (int i = 0; i < 128; ++i) pending.push_back(send(MessageKind::ping, Bytes(8, 0)));
  EXPECT_FALSE(closed());
  EXPECT_EQ(connection->sent().size(), 129u);

  auto overflow = send(MessageKind::ping, Bytes(8, 0));
  EXPECT_EQ(*overflow, false);
  EXPECT_EQ(states.back(), "Control connection overloaded; reconnecting");
  EXPECT_EQ(closeCount, 1);
  EXPECT_EQ(connection->sent().size(), 129u);
  // The cancelled connection reports every frame unprocessed.
  for (const auto& result : pending) EXPECT_EQ(*result, false);
  EXPECT_EQ(*video, false);
  EXPECT_FALSE(channel->isVideoReady()) << "a closed channel never asks for video again";
}

TEST_F(SecureChannelTest, ProcessedControlFramesMakeRoomAgain) {
  startReady();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 128; ++i) send(MessageKind::ping, Bytes(8, 0));
    for (int i = 0; i < 128; ++i) completeSend();
  }
  EXPECT_FALSE(closed());
  EXPECT_EQ(connection->sent().size(), 384u);
}

TEST_F(SecureChannelTest, ClosesWhenASendFailsOrAMessageCannotBeFramed) {
  startReady();
  auto failing = send(MessageKind::clipboard, bytesOf("x"));
  completeSend(ConnectionError{"Broken pipe"});
  EXPECT_EQ(*failing, false);
  EXPECT_EQ(closeCount, 1);
  EXPECT_EQ(states.size(), 1u) << "a send error has no status text";

  ChannelRig fresh;
  fresh.startReady();
  auto tooLarge = fresh.send(MessageKind::video, Bytes(WireMessage::maximumPayload + 1));
  EXPECT_EQ(*tooLarge, false);
  EXPECT_EQ(fresh.closeCount, 1);
  EXPECT_TRUE(fresh.connection->sent().empty());
}

TEST_F(SecureChannelTest, ClosesExactlyOnceAndRefusesEverythingAfterwards) {
  startReady();
  channel->close();
  channel->close();
  run();
  report(ConnectionState::cancelled);  // a late platform report changes nothing
  EXPECT_EQ(closeCount, 1);
  EXPECT_EQ(connection->cancelCount(), 1);
  EXPECT_FALSE(connection->hasStateHandler());
  EXPECT_FALSE(channel->isVideoReady());

  auto late = send(MessageKind::ping, Bytes(8, 0));
  EXPECT_EQ(*late, false);
  EXPECT_TRUE(connection->sent().empty());
}

TEST_F(SecureChannelTest, ClosedBeforeItStartsNeverStartsTheConnection) {
  channel->close();
  start();
  advance(30s);
  EXPECT_EQ(closeCount, 1);
  EXPECT_FALSE(connection->isStarted());
  EXPECT_EQ(connection->cancelCount(), 1);
}

TEST_F(SecureChannelTest, StartingTwiceStartsTheConnectionOnce) {
  start(1);
  start(30);  // would start the connection a second time, or arm a second time-out
  advance(1s);
  EXPECT_EQ(closeCount, 1);
  EXPECT_EQ(connection->cancelCount(), 1);
}

TEST_F(SecureChannelTest, VideoReportedAfterCloseLeavesTheChannelNotReady) {
  startReady();
  auto video = send(MessageKind::video, Bytes(10, 1));
  channel->close();
  run();
  EXPECT_EQ(*video, false);
  EXPECT_FALSE(channel->isVideoReady());
}

TEST_F(SecureChannelTest, ForgetsCompletionsOnceTheChannelIsGone) {
  startReady();
  auto inFlight = send(MessageKind::ping, Bytes(8, 0));
  std::weak_ptr<SecureChannel> weak = channel;
  channel.reset();
  EXPECT_TRUE(weak.expired()) << "nothing but its owner keeps a channel alive";
  completeSend();
  EXPECT_FALSE(inFlight->has_value());
}

TEST_F(SecureChannelTest, CompletesASendQueuedBehindTheChannelsEnd) {
  startReady();
  auto result = std::make_shared<std::optional<bool>>();
  channel->send(WireMessage(MessageKind::ping, Bytes(8, 0)), [result](bool ok) { *result = ok; });
  channel.reset();
  run();
  EXPECT_EQ(*result, false);
}

}  // namespace
}  // namespace orvel
