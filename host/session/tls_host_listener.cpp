#include "host/session/tls_host_listener.hpp"

namespace orvel {

namespace {

HostListener::State hostState(TlsListener::State state) {
  switch (state) {
    case TlsListener::State::setup:
      return HostListener::State::setup;
    case TlsListener::State::ready:
      return HostListener::State::ready;
    case TlsListener::State::failed:
      return HostListener::State::failed;
    case TlsListener::State::cancelled:
      return HostListener::State::cancelled;
  }
  return HostListener::State::failed;
}

}  // namespace

TlsHostListener::TlsHostListener(IoThreadPool& pool, TransportParameters parameters,
                                 std::string_view bindAddress, std::uint16_t port,
                                 HandshakeGate::Limits limits)
    : pool_(pool),
      listener_(TlsListener::create(pool.context(), std::move(parameters), bindAddress, port)),
      gate_(HandshakeGate::create(limits)) {}

TlsHostListener::~TlsHostListener() {
  listener_->setNewConnectionHandler(nullptr);
  gate_->close();
}

void TlsHostListener::setStateHandler(StateHandler handler) {
  if (!handler) {
    listener_->setStateHandler(nullptr);
    return;
  }
  listener_->setStateHandler(
      [handler = std::move(handler)](TlsListener::State state,
                                     const std::optional<ConnectionError>& error) {
        handler(hostState(state), error);
      });
}

void TlsHostListener::setNewConnectionHandler(ConnectionHandler handler) {
  if (!handler) {
    listener_->setNewConnectionHandler(nullptr);
    gate_->setReadyHandler(nullptr);
    return;
  }
  gate_->setReadyHandler([handler = std::move(handler)](std::shared_ptr<Connection> connection,
                                                        std::shared_ptr<Executor> queue) {
    handler(Accepted{std::move(connection), std::move(queue)});
  });
  // The pool outlives the listener (constructor contract), so a plain reference is safe.
  listener_->setNewConnectionHandler([&pool = pool_, weak = std::weak_ptr<HandshakeGate>(gate_)](
                                         std::shared_ptr<TlsConnection> connection) {
    auto gate = weak.lock();
    if (!gate) return connection->cancel();
    const std::string source = connection->peerAddress();
    gate->admit(source, std::move(connection), pool.makeQueue(channelQueueLabel));
  });
}

void TlsHostListener::start() {
  listener_->start();
}

void TlsHostListener::setChannelHeld(bool held) {
  gate_->setHeld(held);
}

void TlsHostListener::cancel() {
  listener_->cancel();
  gate_->close();
}

}  // namespace orvel
