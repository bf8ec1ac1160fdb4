#include "core/media/media_route.hpp"

#include <gtest/gtest.h>

#include "core/security/scripted_connection.hpp"
#include "tests/support/virtual_datagram_pair.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::frameOf;
using testing::VirtualPair;

// A route over a real datagram pair (or none) with a ready control channel the test plays,
// all on the pair's virtual-time queue.
struct RouteRig {
  RouteRig() {
    channel = SecureChannel::create(connection, pair.executor);
    channel->start(12);
    pair.executor->runUntilIdle();
    connection->reportState(ConnectionState::ready);
    pair.executor->runUntilIdle();
  }

  // Sends through the route; the completion's answers land in the returned list.
  std::shared_ptr<std::vector<bool>> send(const Bytes& frame, std::uint64_t sequence,
                                          bool withChannel = true) {
    auto answers = std::make_shared<std::vector<bool>>();
    route.send(std::make_shared<const Bytes>(frame), sequence, withChannel ? channel : nullptr,
               [answers](bool ok) { answers->push_back(ok); });
    pair.executor->runUntilIdle();
    return answers;
  }

  VirtualPair pair;
  std::shared_ptr<ScriptedConnection> connection = ScriptedConnection::create();
  std::shared_ptr<SecureChannel> channel;
  MediaRoute route;
  std::mt19937 random{5};
};

TEST(MediaRoute, FallsBackToTheChannelAsAVideoMessageWhenNoDatagramPathIsUsable) {
  const struct {
    const char* name;
    bool setPath;  // a DatagramVideo that never connected answers unavailable
  } cases[] = {{"no datagram path", false}, {"path not connected", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteRig rig;
    if (c.setPath) rig.route.set(rig.pair.client);
    const Bytes frame = frameOf(1, 3'000, rig.random);
    auto answers = rig.send(frame, 1);
    ASSERT_EQ(rig.connection->sent().size(), 1u);
    EXPECT_EQ(rig.connection->sent()[0], WireMessage(MessageKind::video, frame).encoded());
    EXPECT_TRUE(answers->empty()) << "the channel has not written it yet";
    ASSERT_TRUE(rig.connection->completeSend());
    rig.pair.executor->runUntilIdle();
    EXPECT_EQ(*answers, std::vector<bool>{true});
  }
}

TEST(MediaRoute, WithoutAChannelAnUnusablePathSendsNothingAndAnswersNothing) {
  RouteRig rig;
  rig.route.set(rig.pair.client);
  auto answers = rig.send(frameOf(1, 3'000, rig.random), 1, false);
  rig.pair.executor->advance(1s);
  EXPECT_TRUE(answers->empty());
  EXPECT_TRUE(rig.connection->sent().empty());
}

TEST(MediaRoute, SendsByDatagramAndDropsAFrameThatFindsThePathBusy) {
  RouteRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.pair.connect());
  rig.route.set(rig.pair.host);
  const Bytes first = frameOf(1, 50'000, rig.random);
  auto firstAnswers = rig.send(first, 1);
  auto secondAnswers = rig.send(frameOf(2, 4'000, rig.random), 2);
  EXPECT_EQ(*secondAnswers, std::vector<bool>{false});
  rig.pair.executor->advance(20ms);
  EXPECT_EQ(*firstAnswers, std::vector<bool>{true});
  EXPECT_TRUE(rig.connection->sent().empty()) << "neither frame went on the channel";
  ASSERT_TRUE(rig.pair.runUntil([&] { return !rig.pair.clientHeard.frames.empty(); }));
  EXPECT_EQ(rig.pair.clientHeard.frames, std::vector<Bytes>{first});

  // Once the path is closed, frames go on the channel again.
  rig.pair.host->close();
  auto later = rig.send(frameOf(3, 2'000, rig.random), 3);
  EXPECT_EQ(rig.connection->sent().size(), 1u);
}

}  // namespace
}  // namespace orvel
