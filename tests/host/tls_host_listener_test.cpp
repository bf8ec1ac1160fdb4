// The production listener among strangers: real TLS 1.2 PSK on 127.0.0.1. Hostile peers connect
// from other loopback addresses, as from other machines; the paired client from 127.0.0.1.
#include "host/session/tls_host_listener.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "core/security/pairing_secret.hpp"
#include "core/security/secure_channel.hpp"
#include "tests/support/loopback_socket.hpp"
#include "tests/support/memory_tls.hpp"
#include "tests/support/monitor.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Peer = testing::LoopbackSocket;
constexpr auto atOnce = 2s;  // a refused peer hears the close well within this

class TlsHostListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = std::make_shared<TlsHostListener>(
        pool, SecureTransport::parameters(secret, false, false), "127.0.0.1", 0);
    listener->setStateHandler(
        [this](HostListener::State state, const std::optional<ConnectionError>&) {
          if (state == HostListener::State::ready) seen.update([&] { listening = true; });
        });
    listener->setNewConnectionHandler([this](HostListener::Accepted accepted) {
      auto channel = SecureChannel::create(accepted.connection, accepted.queue);
      channel->onMessage = [this](WireMessage message) {
        seen.update([&] { received.push_back(std::move(message)); });
      };
      seen.update([&] { handedOver.push_back(channel); });
      channel->start(12);
    });
    listener->start();
    ASSERT_TRUE(seen.waitFor([&] { return listening; }));
    port = listener->port();
  }
  void TearDown() override {
    listener->setNewConnectionHandler(nullptr);
    listener->cancel();
    for (const auto& channel : seen.read([&] { return handedOver; })) channel->close();
    for (const auto& channel : clients) channel->close();
  }

  // A client channel; ready reports whether it became ready.
  std::shared_ptr<SecureChannel> connect(ByteView key, std::shared_ptr<testing::Monitor> monitor,
                                         std::shared_ptr<int> outcome) {
    auto channel = SecureChannel::create(
        TlsConnection::connect(pool.context(), "127.0.0.1", port,
                               SecureTransport::parameters(key, false, false)),
        pool.makeQueue("client"));
    channel->onReady = [monitor, outcome] { monitor->update([&] { *outcome = 1; }); };
    channel->onClose = [monitor, outcome] {
      monitor->update([&] {
        if (*outcome == 0) *outcome = -1;
      });
    };
    clients.push_back(channel);
    channel->start(12);
    return channel;
  }
  // True when the paired client's hello reaches the host's side of its channel.
  bool pairedClientGetsThrough() {
    auto monitor = std::make_shared<testing::Monitor>();
    auto outcome = std::make_shared<int>(0);
    auto client = connect(secret, monitor, outcome);
    if (!monitor->waitFor([&] { return *outcome != 0; }) || *outcome != 1) return false;
    const auto before = seen.read([&] { return received.size(); });
    client->send(WireMessage(MessageKind::hello, bytesOf("{}")));
    return seen.waitFor([&] { return received.size() > before; });
  }
  // The gate's count settles on the listener's queues.
  bool inProgressBecomes(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + testing::Monitor::patience;
    while (listener->gate().inProgress() != count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::size_t handedOverCount() {
    return seen.read([&] { return handedOver.size(); });
  }

  IoThreadPool pool{2};  // first made, last gone
  Bytes secret = PairingSecret::generate();
  std::shared_ptr<TlsHostListener> listener;
  std::uint16_t port = 0;
  std::vector<std::shared_ptr<SecureChannel>> clients;

  testing::Monitor seen;
  bool listening = false;
  std::vector<std::shared_ptr<SecureChannel>> handedOver;
  std::vector<WireMessage> received;
};

TEST_F(TlsHostListenerTest, StrangersInTheMiddleOfHandshakesLeaveThePairedClientItsWay) {
  const Bytes hello = testing::clientHello(SecureTransport::parameters(secret, false, false));
  const Bytes halfHello(hello.begin(), hello.begin() + hello.size() / 2);
  std::vector<std::unique_ptr<Peer>> strangers;
  for (const auto& [source, opening] :
       {std::pair("127.0.0.2", Bytes()), std::pair("127.0.0.3", halfHello)}) {
    SCOPED_TRACE(source);
    for (int i = 0; i < 3; ++i) {
      strangers.push_back(std::make_unique<Peer>(Peer::Type::stream, port, source));
      ASSERT_TRUE(strangers.back()->connected());
      if (!opening.empty()) {
        ASSERT_TRUE(strangers.back()->send(opening));
      }
    }
    EXPECT_TRUE(strangers.back()->waitClosedByPeer(atOnce)) << "a third from one source";
    strangers.pop_back();
  }
  // Wrong secrets fail fast and take nothing with them.
  const auto wrong = PairingSecret::generate();
  auto monitor = std::make_shared<testing::Monitor>();
  std::vector<std::shared_ptr<int>> outcomes;
  for (int i = 0; i < 5; ++i)
    connect(wrong, monitor, outcomes.emplace_back(std::make_shared<int>()));
  EXPECT_TRUE(monitor->waitFor([&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return *o == -1; });
  }));
  ASSERT_TRUE(inProgressBecomes(4));

  EXPECT_TRUE(pairedClientGetsThrough());
  EXPECT_EQ(handedOverCount(), 1u) << "no stranger reached the owner";
  for (const auto& stranger : strangers)
    EXPECT_FALSE(stranger->readable(0ms)) << "their handshakes are still running";
}

TEST_F(TlsHostListenerTest, FullPoolMakesRoomByClosingItsOldestHandshake) {
  // Silent strangers from four addresses fill the pool.
  std::vector<std::unique_ptr<Peer>> strangers;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
    for (int i = 0; i < 2; ++i) {
      strangers.push_back(std::make_unique<Peer>(Peer::Type::stream, port, source));
      ASSERT_TRUE(strangers.back()->connected());
      ASSERT_TRUE(inProgressBecomes(strangers.size()));  // in this order, oldest first
    }
  // A ninth stranger takes the oldest one's place; the paired client then takes the next.
  const Peer ninth(Peer::Type::stream, port, "127.0.0.6");
  EXPECT_TRUE(strangers[0]->waitClosedByPeer(atOnce));
  ASSERT_TRUE(inProgressBecomes(8));
  EXPECT_TRUE(pairedClientGetsThrough());
  EXPECT_TRUE(strangers[1]->waitClosedByPeer(atOnce));
  EXPECT_EQ(handedOverCount(), 1u);
  EXPECT_FALSE(ninth.readable(0ms)) << "the newest handshakes go on";
  strangers.erase(strangers.begin(), strangers.begin() + 2);

  listener->cancel();
  for (const auto& stranger : strangers) EXPECT_TRUE(stranger->waitClosedByPeer(atOnce));
  EXPECT_TRUE(inProgressBecomes(0));
}

TEST_F(TlsHostListenerTest, WhileASessionHoldsTheChannelANewConnectionClosesBeforeItsHandshake) {
  const Peer silent(Peer::Type::stream, port, "127.0.0.2");
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(inProgressBecomes(1));
  ASSERT_TRUE(pairedClientGetsThrough());

  listener->setChannelHeld(true);
  EXPECT_TRUE(silent.waitClosedByPeer(atOnce)) << "a handshake in progress ends";
  // A ClientHello gets no ServerHello: the first read finds the end of the stream.
  const Peer second(Peer::Type::stream, port);
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(second.send(testing::clientHello(SecureTransport::parameters(secret, false, false))));
  ASSERT_TRUE(second.readable(atOnce));
  Bytes buffer(4096);
  EXPECT_LE(::recv(second.fd(), buffer.data(), buffer.size(), 0), 0);
  // Neither does the paired client itself.
  auto monitor = std::make_shared<testing::Monitor>();
  auto outcome = std::make_shared<int>(0);
  connect(secret, monitor, outcome);
  ASSERT_TRUE(monitor->waitFor([&] { return *outcome != 0; }));
  EXPECT_EQ(*outcome, -1);
  EXPECT_EQ(handedOverCount(), 1u);
  EXPECT_TRUE(inProgressBecomes(0));

  listener->setChannelHeld(false);  // the session ended
  EXPECT_TRUE(pairedClientGetsThrough());
  EXPECT_EQ(handedOverCount(), 2u);
}

}  // namespace
}  // namespace orvel
