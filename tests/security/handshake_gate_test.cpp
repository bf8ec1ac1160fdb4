#include "core/security/handshake_gate.hpp"

#include <gtest/gtest.h>

#include "core/runtime/manual_executor.hpp"
#include "core/security/scripted_connection.hpp"
#include "core/security/secure_channel.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// The gate on virtual time, over connections the test plays; one queue serves them all.
struct GateRig {
  explicit GateRig(HandshakeGate::Limits limits = {}) : gate(HandshakeGate::create(limits)) {
    gate->setReadyHandler(
        [this](std::shared_ptr<Connection> connection, std::shared_ptr<Executor> on) {
          EXPECT_EQ(on, queue);
          handedOver.push_back(std::move(connection));
        });
  }

  std::shared_ptr<ScriptedConnection> admit(const std::string& source, bool expected = true) {
    auto connection = ScriptedConnection::create();
    EXPECT_EQ(gate->admit(source, connection, queue), expected) << source;
    queue->runUntilIdle();
    EXPECT_EQ(connection->isStarted(), expected);
    EXPECT_EQ(connection->cancelCount() > 0, !expected) << "refused ones close at once";
    return connection;
  }
  void report(const std::shared_ptr<ScriptedConnection>& connection, ConnectionState state) {
    connection->reportState(state, ConnectionError{"handshake failure"});
    queue->runUntilIdle();
  }

  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  std::shared_ptr<HandshakeGate> gate;
  std::vector<std::shared_ptr<Connection>> handedOver;
};

TEST(HandshakeGate, BeyondItsSourcesShareAConnectionClosesAndAFullPoolDropsItsOldest) {
  GateRig rig({3, 2, 12s});
  auto oldest = rig.admit("10.0.0.7");
  auto second = rig.admit("10.0.0.7");
  rig.admit("10.0.0.7", false);  // its source holds two
  auto third = rig.admit("10.0.0.8");
  EXPECT_EQ(rig.gate->inProgress(), 3u);

  auto newcomer = rig.admit("10.0.0.9");  // the pool holds three: the oldest makes room
  EXPECT_EQ(oldest->cancelCount(), 1);
  EXPECT_FALSE(oldest->hasStateHandler());
  EXPECT_EQ(second->cancelCount() + third->cancelCount(), 0);
  EXPECT_EQ(rig.gate->inProgress(), 3u);
  EXPECT_EQ(rig.gate->inProgress("10.0.0.7"), 1u);
  EXPECT_EQ(rig.gate->inProgress("10.0.0.9"), 1u);

  // The newcomer completes while the pool churns, and is the one handed over.
  rig.report(newcomer, ConnectionState::ready);
  ASSERT_EQ(rig.handedOver.size(), 1u);
  EXPECT_EQ(rig.gate->inProgress(), 2u);
}

TEST(HandshakeGate, EveryEndOfAHandshakeFreesItsSlotAndOnlyReadyOnesAreHandedOver) {
  const struct {
    const char* name;
    std::optional<ConnectionState> report;  // nothing: the time-out ends it
    bool handedOver;
  } cases[] = {{"failed", ConnectionState::failed, false},
               {"waiting", ConnectionState::waiting, false},
               {"cancelled", ConnectionState::cancelled, false},
               {"time-out", std::nullopt, false},
               {"ready", ConnectionState::ready, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GateRig rig({2, 2, 12s});
    auto first = rig.admit("a");
    rig.queue->advance(1s);
    auto second = rig.admit("b");
    if (c.report) {
      rig.report(first, *c.report);
    } else {
      rig.queue->advance(11s - 1ns);
      EXPECT_EQ(first->cancelCount(), 0);
      EXPECT_EQ(rig.gate->inProgress(), 2u);
      rig.queue->advance(1ns);
    }
    EXPECT_EQ(rig.gate->inProgress(), 1u);
    EXPECT_EQ(rig.gate->inProgress("a"), 0u);
    EXPECT_EQ(rig.handedOver.size(), c.handedOver ? 1u : 0u);
    EXPECT_EQ(first->cancelCount() > 0, !c.handedOver);
    // The gate lets go of it; a handed-over one hears its new owner.
    EXPECT_EQ(first->hasStateHandler(), c.handedOver);
    rig.admit("c");
    EXPECT_EQ(second->cancelCount(), 0) << "the other handshake goes on";
  }
}

TEST(HandshakeGate, ReadyConnectionLeavesTheTimeOutBehind) {
  GateRig rig;
  auto connection = rig.admit("a");
  rig.report(connection, ConnectionState::ready);
  rig.queue->advance(60s);
  EXPECT_EQ(connection->cancelCount(), 0);
  ASSERT_EQ(rig.handedOver.size(), 1u);
}

TEST(HandshakeGate, HandedOverConnectionBringsAChannelToReadyOnItsQueue) {
  GateRig rig;
  auto connection = rig.admit("a");
  rig.report(connection, ConnectionState::ready);
  ASSERT_EQ(rig.handedOver.size(), 1u);
  EXPECT_THROW(rig.handedOver[0]->start(std::make_shared<ManualExecutor>()), std::invalid_argument);

  auto channel = SecureChannel::create(rig.handedOver[0], rig.queue);
  std::vector<std::string> states;
  std::vector<WireMessage> messages;
  int readyCount = 0;
  channel->onState = [&](const std::string& text) { states.push_back(text); };
  channel->onReady = [&] { ++readyCount; };
  channel->onMessage = [&](WireMessage message) { messages.push_back(std::move(message)); };
  channel->start(12);
  rig.queue->runUntilIdle();
  EXPECT_EQ(readyCount, 1);
  EXPECT_EQ(states, std::vector<std::string>{SecureChannel::connectedText});

  const WireMessage ping(MessageKind::ping, Bytes(8, 1));
  ASSERT_TRUE(connection->deliver(ping.encoded()));
  rig.queue->runUntilIdle();
  EXPECT_EQ(messages, std::vector<WireMessage>{ping});
  rig.queue->advance(30s);
  EXPECT_EQ(connection->cancelCount(), 0) << "the channel's own time-out finds it ready";

  channel->close();
  rig.queue->runUntilIdle();
  EXPECT_EQ(connection->cancelCount(), 1);
}

// Held while the owner has its session (released when it ends), closed for good.
TEST(HandshakeGate, HeldOrClosedItEndsTheHandshakesInProgressAndAdmitsNoMore) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closed" : "held");
    GateRig rig;
    auto waiting = rig.admit("a");
    auto ready = rig.admit("b");
    if (closing)
      rig.gate->close();
    else
      rig.gate->setHeld(true);
    EXPECT_EQ(waiting->cancelCount(), 1);
    EXPECT_EQ(ready->cancelCount(), 1);
    EXPECT_EQ(rig.gate->inProgress(), 0u);
    rig.admit("c", false);
    rig.report(ready, ConnectionState::ready);
    EXPECT_TRUE(rig.handedOver.empty());

    rig.gate->setHeld(false);
    auto next = rig.admit("d", !closing);
    if (closing) continue;
    rig.report(next, ConnectionState::ready);
    EXPECT_EQ(rig.handedOver.size(), 1u);
  }
}

}  // namespace
}  // namespace orvel
