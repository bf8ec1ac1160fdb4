#pragma once
// A connected pair of SecureChannels over 127.0.0.1 for the benchmarks: the host side hands
// every message to onHostMessage on its channel queue.
#include <functional>
#include <future>
#include <memory>

#include "core/runtime/io_thread_pool.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_channel.hpp"
#include "core/security/secure_transport.hpp"
#include "core/security/tls_connection.hpp"
#include "core/security/tls_listener.hpp"

namespace orvel {

struct LoopbackChannels {
  std::shared_ptr<TlsListener> listener;
  std::shared_ptr<SecureChannel> client;
  std::shared_ptr<SecureChannel> host;

  LoopbackChannels(IoThreadPool& pool, std::function<void(WireMessage)> onHostMessage) {
    auto parameters = SecureTransport::parameters(PairingSecret::generate(), false, false);
    listener = TlsListener::create(pool.context(), parameters, "127.0.0.1", 0);
    std::promise<std::shared_ptr<SecureChannel>> accepted;
    std::promise<void> listening;
    listener->setStateHandler([&](TlsListener::State state, const std::optional<ConnectionError>&) {
      if (state == TlsListener::State::ready) listening.set_value();
    });
    listener->setNewConnectionHandler([&](std::shared_ptr<TlsConnection> connection) {
      auto channel = SecureChannel::create(std::move(connection), pool.makeQueue("orvel.channel"));
      channel->onMessage = std::move(onHostMessage);
      channel->start(12);
      accepted.set_value(channel);
    });
    listener->start();
    listening.get_future().wait();

    client = SecureChannel::create(
        TlsConnection::connect(pool.context(), "127.0.0.1", listener->port(), parameters),
        pool.makeQueue("orvel.channel"));
    std::promise<void> ready;
    client->onReady = [&] { ready.set_value(); };
    client->start(12);
    host = accepted.get_future().get();
    ready.get_future().wait();
    listener->setStateHandler(nullptr);
    listener->setNewConnectionHandler(nullptr);
  }

  ~LoopbackChannels() {
    client->close();
    host->close();
    listener->cancel();
  }
};

}  // namespace orvel
