#include "core/security/established_connection.hpp"

#include <stdexcept>

namespace orvel {

std::shared_ptr<EstablishedConnection> EstablishedConnection::create(
    std::shared_ptr<Connection> inner, std::shared_ptr<Executor> queue) {
  auto made = std::shared_ptr<EstablishedConnection>(
      new EstablishedConnection(std::move(inner), std::move(queue)));
  made->inner_->setStateHandler(
      [weak = std::weak_ptr<EstablishedConnection>(made)](
          ConnectionState state, const std::optional<ConnectionError>& error) {
        if (auto self = weak.lock()) self->report(state, error);
      });
  return made;
}

void EstablishedConnection::setStateHandler(StateHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void EstablishedConnection::start(std::shared_ptr<Executor> queue) {
  if (queue != queue_)
    throw std::invalid_argument("an established connection stays on the queue it started on");
  queue_->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    const auto state = self->inner_->state();
    {
      std::lock_guard lock(self->mutex_);
      if (self->reported_ == state) return;  // heard already, through the connection itself
    }
    self->report(state, std::nullopt);
  });
}

void EstablishedConnection::report(ConnectionState state,
                                   const std::optional<ConnectionError>& error) {
  StateHandler handler;
  {
    std::lock_guard lock(mutex_);
    reported_ = state;
    handler = handler_;  // a copy: the handler may clear itself
  }
  if (handler) handler(state, error);
}

}  // namespace orvel
