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
                                 std::string_view bindAddress, std::uint16_t port)
    : pool_(pool),
      listener_(TlsListener::create(pool.context(), std::move(parameters), bindAddress, port)) {}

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
    return;
  }
  // The pool outlives the listener (constructor contract), so a plain reference is safe.
  listener_->setNewConnectionHandler(
      [&pool = pool_, handler = std::move(handler)](std::shared_ptr<TlsConnection> connection) {
        handler(Accepted{std::move(connection), pool.makeQueue(channelQueueLabel)});
      });
}

void TlsHostListener::start() {
  listener_->start();
}

void TlsHostListener::cancel() {
  listener_->cancel();
}

}  // namespace orvel
