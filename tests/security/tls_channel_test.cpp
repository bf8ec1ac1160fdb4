// SecureChannel over real TLS 1.2 PSK connections on 127.0.0.1: our listener and client, the
// openssl command-line client, misconfigured clients and misbehaving raw peers.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <random>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_channel.hpp"
#include "core/security/secure_transport.hpp"
#include "core/security/tls_connection.hpp"
#include "core/security/tls_listener.hpp"
#include "tests/support/expect_error.hpp"
#include "tests/support/loopback_socket.hpp"
#include "tests/support/memory_tls.hpp"
#include "tests/support/monitor.hpp"
#include "tests/support/openssl_process.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 10s;  // how long a test waits for an event that must come
using Peer = testing::LoopbackSocket;

// Records what one channel reports, from whichever queue reports it.
class Probe : private testing::Monitor {
 public:
  static std::shared_ptr<Probe> attach(std::shared_ptr<SecureChannel> channel) {
    auto probe = std::make_shared<Probe>();
    probe->channel = channel;
    std::weak_ptr<Probe> weak = probe;
    channel->onMessage = [weak](WireMessage message) {
      if (auto p = weak.lock()) p->update([&] { p->messages_.push_back(std::move(message)); });
    };
    channel->onState = [weak](const std::string& text) {
      if (auto p = weak.lock()) p->update([&] { p->states_.push_back(text); });
    };
    channel->onReady = [weak] {
      if (auto p = weak.lock()) p->update([&] { p->ready_ = true; });
    };
    channel->onClose = [weak] {
      if (auto p = weak.lock()) p->update([&] { p->closed_ = true; });
    };
    return probe;
  }

  bool waitReady() {
    return waitFor([this] { return ready_; });
  }
  bool waitClosed() {
    return waitFor([this] { return closed_; });
  }
  bool waitMessages(std::size_t count) {
    return waitFor([this, count] { return messages_.size() >= count; });
  }
  bool ready() const {
    return read([this] { return ready_; });
  }
  bool closed() const {
    return read([this] { return closed_; });
  }
  std::vector<std::string> states() const {
    return read([this] { return states_; });
  }
  std::vector<WireMessage> messages() const {
    return read([this] { return messages_; });
  }

  // The completion's answer, or nothing when it does not come in time.
  std::optional<bool> sendAndWait(WireMessage message) {
    auto done = std::make_shared<std::optional<bool>>();
    auto signal = std::make_shared<std::condition_variable>();
    auto mutex = std::make_shared<std::mutex>();
    channel->send(std::move(message), [=](bool ok) {
      std::lock_guard lock(*mutex);
      *done = ok;
      signal->notify_all();
    });
    std::unique_lock lock(*mutex);
    signal->wait_for(lock, patience, [&] { return done->has_value(); });
    return *done;
  }

  std::shared_ptr<SecureChannel> channel;

 private:
  bool ready_ = false;
  bool closed_ = false;
  std::vector<std::string> states_;
  std::vector<WireMessage> messages_;
};

std::size_t openDescriptors() {
  std::size_t count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  while (::readdir(directory)) ++count;
  ::closedir(directory);
  return count;
}

class TlsChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = TlsListener::create(pool.context(), SecureTransport::parameters(secret, true, false),
                                   "127.0.0.1", 0);
    listener->setNewConnectionHandler([this](std::shared_ptr<TlsConnection> connection) {
      auto channel = SecureChannel::create(std::move(connection), pool.makeQueue("orvel.channel"));
      auto probe = Probe::attach(channel);
      {
        std::lock_guard lock(mutex);
        hostProbes.push_back(probe);
      }
      changed.notify_all();
      channel->start(hostTimeoutSeconds.load());
    });
    listener->setStateHandler(
        [this](TlsListener::State state, const std::optional<ConnectionError>&) {
          {
            std::lock_guard lock(mutex);
            listenerStates.push_back(state);
          }
          changed.notify_all();
        });
    listener->start();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, patience, [this] { return !listenerStates.empty(); }));
    ASSERT_EQ(listenerStates.front(), TlsListener::State::ready);
    port = listener->port();
    ASSERT_NE(port, 0);
  }

  void TearDown() override {
    // The handlers point into this fixture: clear them and let a running one finish.
    listener->setStateHandler(nullptr);
    listener->setNewConnectionHandler(nullptr);
    listener->cancel();
    std::promise<void> drained;
    listener->queue()->post([&drained] { drained.set_value(); });
    drained.get_future().wait();
    for (const auto& probe : allProbes())
      if (probe->channel) probe->channel->close();
  }

  std::vector<std::shared_ptr<Probe>> allProbes() {
    std::lock_guard lock(mutex);
    auto all = hostProbes;
    all.insert(all.end(), clientProbes.begin(), clientProbes.end());
    return all;
  }

  std::shared_ptr<Probe> connectClient(TransportParameters parameters, std::uint16_t to = 0) {
    auto connection =
        TlsConnection::connect(pool.context(), "127.0.0.1", to ? to : port, std::move(parameters));
    auto probe = Probe::attach(SecureChannel::create(connection, pool.makeQueue("orvel.channel")));
    {
      std::lock_guard lock(mutex);
      clientProbes.push_back(probe);
    }
    probe->channel->start(12);
    return probe;
  }
  std::shared_ptr<Probe> connectClient() {
    return connectClient(SecureTransport::parameters(secret, false, false));
  }

  // The host's channel for the index-th accepted connection.
  std::shared_ptr<Probe> host(std::size_t index) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, patience, [&] { return hostProbes.size() > index; }))
      return nullptr;
    return hostProbes[index];
  }
  std::size_t hostCount() {
    std::lock_guard lock(mutex);
    return hostProbes.size();
  }

  IoThreadPool pool{2};  // first member: outlives every socket
  Bytes secret = PairingSecret::generate();
  std::atomic<double> hostTimeoutSeconds{12};
  std::shared_ptr<TlsListener> listener;
  std::uint16_t port = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Probe>> hostProbes;
  std::vector<std::shared_ptr<Probe>> clientProbes;
  std::vector<TlsListener::State> listenerStates;
};

TEST_F(TlsChannelTest, RightSecretConnectsAndFramesFlowBothWays) {
  auto client = connectClient();
  ASSERT_TRUE(client->waitReady());
  auto server = host(0);
  ASSERT_TRUE(server && server->waitReady());
  EXPECT_EQ(client->states(), std::vector<std::string>{"TLS 1.2 PSK connected"});
  EXPECT_EQ(server->states(), std::vector<std::string>{"TLS 1.2 PSK connected"});

  Bytes video(1'000'000);
  std::mt19937 random(7);
  for (auto& byte : video) byte = static_cast<std::uint8_t>(random());
  const WireMessage toHost[] = {{MessageKind::hello, bytesOf("{\"name\":\"pad\"}")},
                                {MessageKind::video, video},
                                {MessageKind::ping, Bytes(8, 3)}};
  const WireMessage toClient[] = {{MessageKind::accepted, bytesOf("{}")},
                                  {MessageKind::video, video},
                                  {MessageKind::goodbye, {}}};
  for (const auto& message : toHost) EXPECT_EQ(client->sendAndWait(message), true);
  for (const auto& message : toClient) EXPECT_EQ(server->sendAndWait(message), true);
  ASSERT_TRUE(server->waitMessages(3));
  ASSERT_TRUE(client->waitMessages(3));
  EXPECT_EQ(server->messages(), std::vector<WireMessage>(std::begin(toHost), std::end(toHost)));
  EXPECT_EQ(client->messages(), std::vector<WireMessage>(std::begin(toClient), std::end(toClient)));

  client->channel->close();
  EXPECT_TRUE(client->waitClosed());
  EXPECT_TRUE(server->waitClosed()) << "the host sees the client go";
  EXPECT_FALSE(server->channel->isVideoReady());
}

TEST_F(TlsChannelTest, BurstOfControlFramesArrivesInOrderAroundAVideoFrame) {
  auto client = connectClient();
  ASSERT_TRUE(client->waitReady());
  auto server = host(0);
  ASSERT_TRUE(server && server->waitReady());

  std::vector<WireMessage> sent;
  for (int i = 0; i < 128; ++i) {
    Bytes payload(100, static_cast<std::uint8_t>(i));
    sent.emplace_back(i == 60 ? MessageKind::video : MessageKind::input,
                      i == 60 ? Bytes(300'000, 0x77) : payload);
  }
  std::mutex m;
  std::condition_variable c;
  std::vector<int> completed;
  for (int i = 0; i < 128; ++i)
    client->channel->send(sent[static_cast<std::size_t>(i)], [&, i](bool ok) {
      std::lock_guard lock(m);
      completed.push_back(ok ? i : -1 - i);
      c.notify_all();
    });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(c.wait_for(lock, patience, [&] { return completed.size() == 128; }));
    for (int i = 0; i < 128; ++i) EXPECT_EQ(completed[static_cast<std::size_t>(i)], i);
  }
  ASSERT_TRUE(server->waitMessages(128));
  EXPECT_EQ(server->messages(), sent);
  EXPECT_FALSE(client->closed());
}

// The host hangs up (no close_notify) right after its last frame is reported processed: the
// client still gets every frame, a large one included, and then closes.
TEST_F(TlsChannelTest, EverythingSentBeforeAPeerHangsUpStillArrives) {
  auto client = connectClient();
  ASSERT_TRUE(client->waitReady());
  auto server = host(0);
  ASSERT_TRUE(server && server->waitReady());

  Bytes video(6'000'000);  // more than the socket buffers hold: the writer waits for room
  std::mt19937 random(11);
  for (auto& byte : video) byte = static_cast<std::uint8_t>(random());
  std::vector<WireMessage> sent;
  for (int i = 0; i < 20; ++i)
    sent.emplace_back(MessageKind::input, Bytes(50, static_cast<std::uint8_t>(i)));
  sent.emplace_back(MessageKind::video, video);
  sent.emplace_back(MessageKind::goodbye, Bytes{});
  std::atomic<int> processed = 0;
  std::promise<void> allProcessed;
  for (const auto& message : sent)
    server->channel->send(message, [&](bool ok) {
      EXPECT_TRUE(ok);
      if (++processed == static_cast<int>(sent.size())) allProcessed.set_value();
    });
  ASSERT_EQ(allProcessed.get_future().wait_for(patience), std::future_status::ready);
  server->channel->close();

  ASSERT_TRUE(client->waitMessages(sent.size()));
  EXPECT_EQ(client->messages(), sent);
  EXPECT_TRUE(client->waitClosed());
}

// Writing on after the peer has gone fails the send; it must not end the process with
// SIGPIPE. The connection is driven bare, with no receive that would notice the end first.
TEST_F(TlsChannelTest, WritingToAPeerThatHasGoneFailsInsteadOfEndingTheProcess) {
  auto connection = TlsConnection::connect(pool.context(), "127.0.0.1", port,
                                           SecureTransport::parameters(secret, false, false));
  std::promise<void> ready;
  connection->setStateHandler([&ready](ConnectionState state, const auto&) {
    if (state == ConnectionState::ready) ready.set_value();
  });
  connection->start(pool.makeQueue("orvel.channel"));
  ASSERT_EQ(ready.get_future().wait_for(patience), std::future_status::ready);
  auto server = host(0);
  ASSERT_TRUE(server && server->waitReady());
  server->channel->close();
  ASSERT_TRUE(server->waitClosed());

  std::optional<ConnectionError> failure;
  for (int attempt = 0; attempt < 100 && !failure; ++attempt) {
    std::promise<std::optional<ConnectionError>> sent;
    connection->send(
        Bytes(8, 1), Bytes(1'000'000, 0x42),
        [&sent](const std::optional<ConnectionError>& error) { sent.set_value(error); });
    auto outcome = sent.get_future();
    ASSERT_EQ(outcome.wait_for(patience), std::future_status::ready);
    failure = outcome.get();
  }
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->description.empty());
  connection->setStateHandler(nullptr);
  connection->cancel();
}

// Swaps in a client PSK callback that names another identity.
unsigned int otherIdentity(SSL*, const char*, char* identity, unsigned int, unsigned char* psk,
                           unsigned int) {
  std::strcpy(identity, "orvel-pairing-v2");
  std::memset(psk, 0, 32);
  return 32;
}

TEST_F(TlsChannelTest, MisconfiguredClientsNeverReachReady) {
  const auto differentSecret = PairingSecret::generate();
  const struct {
    const char* name;
    std::function<void(SSL_CTX*)> tweak;
    bool otherSecret;
    const char* hostReason;  // in OpenSSL's words
  } cases[] = {
      {"wrong secret", [](SSL_CTX*) {}, true, "cipher operation failed"},
      {"TLS 1.3 only",
       [](SSL_CTX* context) {
         SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
         SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
         SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256");
       },
       false, "unsupported protocol"},
      {"no common cipher suite",
       [](SSL_CTX* context) { SSL_CTX_set_cipher_list(context, "PSK-AES256-GCM-SHA384"); }, false,
       "no shared cipher"},
      {"no ALPN", [](SSL_CTX* context) { SSL_CTX_set_alpn_protos(context, nullptr, 0); }, false,
       "no application protocol"},
      {"other ALPN",
       [](SSL_CTX* context) {
         static const unsigned char other[] = {7, 'o', 'r', 'v', 'e', 'l', '/', '2'};
         SSL_CTX_set_alpn_protos(context, other, sizeof other);
       },
       false, "no application protocol"},
      {"other PSK identity",
       [](SSL_CTX* context) { SSL_CTX_set_psk_client_callback(context, otherIdentity); }, false,
       "psk identity not found"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    auto parameters =
        SecureTransport::parameters(c.otherSecret ? differentSecret : secret, false, false);
    c.tweak(parameters.context.get());
    auto client = connectClient(parameters);
    auto server = host(i);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->waitClosed());
    EXPECT_TRUE(client->waitClosed());
    EXPECT_FALSE(server->ready());
    EXPECT_FALSE(client->ready());
    const auto texts = server->states();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.hostReason), std::string::npos) << texts[0];
    ASSERT_EQ(client->states().size(), 1u);
    EXPECT_FALSE(client->states()[0].empty());
  }
}

// openssl s_client as the peer: the reference for what a standard TLS 1.2 PSK client sends.
TEST_F(TlsChannelTest, OpensslClientConnectsAndFramesFlowBothWays) {
  testing::OpensslProcess client(testing::pskClientArguments(port, secret, false));
  ASSERT_TRUE(client.started());
  auto server = host(0);
  ASSERT_TRUE(server && server->waitReady());

  const WireMessage hello(MessageKind::hello, bytesOf("{\"name\":\"openssl\"}"));
  ASSERT_TRUE(client.write(hello.encoded()));
  ASSERT_TRUE(server->waitMessages(1));
  EXPECT_EQ(server->messages()[0], hello);

  const WireMessage accepted(MessageKind::accepted, Bytes(5000, 0x41));
  EXPECT_EQ(server->sendAndWait(accepted), true);
  EXPECT_EQ(client.read(accepted.encoded().size(), patience), accepted.encoded());
}

TEST_F(TlsChannelTest, GarbageInsteadOfAClientHelloIsRefusedAndTheListenerGoesOn) {
  Bytes noise(2048);
  std::mt19937 random(11);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  Bytes hugeRecord = {0x16, 0x03, 0x03, 0xFF, 0xFF};  // a handshake record longer than allowed
  hugeRecord.resize(600, 0x01);
  Bytes helloThenNoise = testing::clientHello(SecureTransport::parameters(secret, false, false));
  helloThenNoise.insert(helloThenNoise.end(), noise.begin(), noise.begin() + 300);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"http request", bytesOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n")},
               {"random bytes", noise},
               {"oversized record", hugeRecord},
               {"hello followed by noise", helloThenNoise},
               {"orvel frame in clear", WireMessage(MessageKind::hello, bytesOf("{}")).encoded()}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Peer peer(Peer::Type::stream, port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(cases[i].bytes));
    EXPECT_TRUE(peer.waitClosedByPeer(patience));
    auto server = host(i);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->waitClosed());
    EXPECT_FALSE(server->ready());
    ASSERT_EQ(server->states().size(), 1u);
  }
  auto client = connectClient();
  EXPECT_TRUE(client->waitReady());
}

TEST_F(TlsChannelTest, PeersThatNeverFinishTheHandshakeAreClosedAtTheTimeOut) {
  hostTimeoutSeconds = 0.2;  // clamped to one second
  const Bytes hello = testing::clientHello(SecureTransport::parameters(secret, false, false));
  const Bytes cases[] = {{}, Bytes(hello.begin(), hello.begin() + hello.size() / 2), hello};
  std::vector<std::unique_ptr<Peer>> peers;
  for (const auto& opening : cases) {
    peers.push_back(std::make_unique<Peer>(Peer::Type::stream, port));
    ASSERT_TRUE(peers.back()->connected());
    if (!opening.empty()) {
      ASSERT_TRUE(peers.back()->send(opening));
    }
  }
  for (std::size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(peers[i]->waitClosedByPeer(patience));
    auto server = host(i);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->waitClosed());
    EXPECT_FALSE(server->ready());
    EXPECT_TRUE(server->states().empty()) << "closed by the time-out, not by a failure";
  }
}

TEST_F(TlsChannelTest, ThousandsOfConnectCloseCyclesLeakNoDescriptors) {
  // Warm up: the io_context's own descriptors exist from here on.
  auto warm = connectClient();
  ASSERT_TRUE(warm->waitReady());
  warm->channel->close();
  ASSERT_TRUE(warm->waitClosed());
  ASSERT_TRUE(host(0) && host(0)->waitClosed());
  {
    std::lock_guard lock(mutex);
    hostProbes.clear();
    clientProbes.clear();
  }
  const std::size_t before = openDescriptors();

  constexpr std::size_t cycles = 2000;
  for (std::size_t i = 0; i < cycles; ++i) {
    if (i % 2 == 0) {
      const Peer peer(Peer::Type::stream, port);  // connects and closes at once
      ASSERT_TRUE(peer.connected());
    } else {
      auto client = connectClient();
      ASSERT_TRUE(client->waitReady()) << i;
      client->channel->close();
      ASSERT_TRUE(client->waitClosed());
      std::lock_guard lock(mutex);
      clientProbes.clear();
    }
    if (i % 100 == 99) {
      // Let go of the host's closed channels as a host would.
      std::lock_guard lock(mutex);
      for (auto& probe : hostProbes)
        if (probe->closed()) probe->channel.reset();
    }
  }
  auto server = host(cycles - 1);
  ASSERT_NE(server, nullptr);
  for (std::size_t i = 0; i < cycles; ++i) ASSERT_TRUE(host(i)->waitClosed()) << i;
  {
    std::lock_guard lock(mutex);
    for (auto& probe : hostProbes) probe->channel.reset();
  }
  EXPECT_EQ(openDescriptors(), before);

  auto client = connectClient();
  ASSERT_TRUE(client->waitReady());
  EXPECT_EQ(client->sendAndWait(WireMessage(MessageKind::ping, Bytes(8, 1))), true);
  ASSERT_TRUE(host(cycles) && host(cycles)->waitMessages(1));
}

// Sends, closes and drops in every order around start, over a peer that accepts TCP and never
// answers the handshake, so the connection cannot become ready under the test.
TEST_F(TlsChannelTest, ChannelSurvivesSendCloseAndDropInAnyOrderAroundStart) {
  const testing::LoopbackListener silent;
  ASSERT_TRUE(silent.listening());
  enum Step { start, send, close, drop };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool closes;  // onClose comes; otherwise the channel is dropped while open
  } cases[] = {
      {"send, close", {send, close}, true},
      {"send, close, start", {send, close, start}, true},
      {"close, send", {close, send}, true},
      {"send, start, close", {send, start, close}, true},
      {"start, send, close", {start, send, close}, true},
      {"send, close, drop", {send, close, drop}, true},
      {"send, drop", {send, drop}, false},
      {"start, send, drop", {start, send, drop}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = TlsConnection::connect(pool.context(), "127.0.0.1", silent.port(),
                                             SecureTransport::parameters(secret, false, false));
    auto queue = pool.makeQueue("orvel.channel");
    auto channel = SecureChannel::create(connection, queue);
    connection.reset();
    const std::weak_ptr<SecureChannel> weak = channel;
    auto probe = Probe::attach(channel);
    probe->channel.reset();
    std::mutex m;
    std::condition_variable answered;
    std::vector<bool> completions;
    for (const Step step : c.steps) {
      switch (step) {
        case start:
          channel->start(12);
          break;
        case send:
          channel->send(WireMessage(MessageKind::ping, Bytes(8, 1)), [&](bool ok) {
            std::lock_guard lock(m);
            completions.push_back(ok);
            answered.notify_all();
          });
          break;
        case close:
          channel->close();
          break;
        case drop:
          channel.reset();
          break;
      }
    }
    if (c.closes) {
      EXPECT_TRUE(probe->waitClosed());
      std::unique_lock lock(m);
      ASSERT_TRUE(answered.wait_for(lock, patience, [&] { return !completions.empty(); }));
      EXPECT_EQ(completions, std::vector<bool>{false});
    }
    channel.reset();
    // Whatever the queue still holds for the channel runs before this.
    std::promise<void> drained;
    queue->post([&drained] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(patience), std::future_status::ready);
    std::lock_guard lock(m);
    EXPECT_LE(completions.size(), 1u);
    EXPECT_EQ(std::count(completions.begin(), completions.end(), true), 0)
        << "never ready, so never sent";
    if (!c.closes) {
      EXPECT_TRUE(weak.expired());
    }
  }
}

TEST_F(TlsChannelTest, ListenerBindsExactlyItsAddressAndPort) {
  // The whole of 127/8 reaches this machine, but only 127.0.0.1 is bound.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_port = htons(port);
  other.sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(fd);

  // A second listener on the same endpoint reports the system's refusal.
  auto second = TlsListener::create(
      pool.context(), SecureTransport::parameters(secret, false, false), "127.0.0.1", port);
  std::mutex m;
  std::condition_variable c;
  std::optional<std::pair<TlsListener::State, std::string>> reported;
  second->setStateHandler(
      [&](TlsListener::State state, const std::optional<ConnectionError>& error) {
        std::lock_guard lock(m);
        reported.emplace(state, error ? error->description : "");
        c.notify_all();
      });
  second->start();
  std::unique_lock lock(m);
  ASSERT_TRUE(c.wait_for(lock, patience, [&] { return reported.has_value(); }));
  EXPECT_EQ(reported->first, TlsListener::State::failed);
  EXPECT_EQ(reported->second, "Address already in use");
  second->setStateHandler(nullptr);

  for (const char* address : {"localhost", "127.0.0.01", "::1", ""}) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(testing::throwsOrvelError(
        [&] {
          TlsListener::create(pool.context(), SecureTransport::parameters(secret, false, false),
                              address);
        },
        OrvelError::Case::invalidAddress));
  }
}

TEST_F(TlsChannelTest, ListenerBindsTheControlPortUnlessTold) {
  auto control = TlsListener::create(
      pool.context(), SecureTransport::parameters(secret, false, false), "127.0.0.1");
  std::promise<std::pair<TlsListener::State, std::string>> reported;
  control->setStateHandler(
      [&](TlsListener::State state, const std::optional<ConnectionError>& error) {
        if (state != TlsListener::State::cancelled)
          reported.set_value({state, error ? error->description : ""});
      });
  control->start();
  const auto [state, text] = reported.get_future().get();
  control->setStateHandler(nullptr);
  control->cancel();
  if (state == TlsListener::State::failed && text == "Address already in use")
    GTEST_SKIP() << "something else on this machine holds 127.0.0.1:48100";
  EXPECT_EQ(state, TlsListener::State::ready);
  EXPECT_EQ(control->port(), 48100);
}

TEST_F(TlsChannelTest, CancelledListenerStopsAccepting) {
  listener->cancel();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, patience, [this] { return listenerStates.size() == 2; }));
    EXPECT_EQ(listenerStates.back(), TlsListener::State::cancelled);
  }
  const Peer peer(Peer::Type::stream, port);
  EXPECT_FALSE(peer.connected());
}

TEST_F(TlsChannelTest, ClientWaitsAndClosesWhenNothingListens) {
  listener->cancel();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, patience, [this] { return listenerStates.size() == 2; }));
  }
  auto client = connectClient();
  ASSERT_TRUE(client->waitClosed());
  EXPECT_EQ(client->states(),
            std::vector<std::string>{"Waiting: Connection refused · network path: unavailable"});
}

TEST_F(TlsChannelTest, ClientGivesUpWhenTheConnectTimeOutPasses) {
  // A listener whose backlog is full drops further SYNs, so the next connect hangs.
  const testing::LoopbackListener full(0);
  ASSERT_TRUE(full.listening());
  const std::uint16_t fullPort = full.port();
  const Peer filler(Peer::Type::stream, fullPort);  // backlog 0 holds one
  auto parameters = SecureTransport::parameters(secret, false, false);
  parameters.connectTimeout = 1s;
  auto client = connectClient(parameters, fullPort);
  ASSERT_TRUE(client->waitClosed());
  EXPECT_EQ(client->states(), std::vector<std::string>{"Connection timed out"});
}

}  // namespace
}  // namespace orvel
