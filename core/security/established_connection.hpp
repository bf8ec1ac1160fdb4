#pragma once
// A connection whose handshake already completed on its queue, handed to an owner that starts
// it as if it were new (SecureChannel): start on that same queue reports the present state
// ("ready", or how it ended since) instead of starting the connection again. Everything else
// goes straight to the connection underneath.
// Threading: as Connection; the owner calls everything but cancel on the given queue.
#include <memory>
#include <mutex>
#include <optional>

#include "core/security/connection.hpp"

namespace orvel {

class EstablishedConnection final : public Connection,
                                    public std::enable_shared_from_this<EstablishedConnection> {
 public:
  // inner was started on queue.
  static std::shared_ptr<EstablishedConnection> create(std::shared_ptr<Connection> inner,
                                                       std::shared_ptr<Executor> queue);

  void setStateHandler(StateHandler handler) override;
  // Throws std::invalid_argument for any queue but the one inner runs on.
  void start(std::shared_ptr<Executor> queue) override;
  ConnectionState state() const override { return inner_->state(); }
  std::optional<NetworkPath> currentPath() const override { return inner_->currentPath(); }
  void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override {
    inner_->receive(minimum, maximum, std::move(handler));
  }
  void send(Bytes head, Bytes tail, SendCompletion completion) override {
    inner_->send(std::move(head), std::move(tail), std::move(completion));
  }
  void cancel() override { inner_->cancel(); }

 private:
  EstablishedConnection(std::shared_ptr<Connection> inner, std::shared_ptr<Executor> queue)
      : inner_(std::move(inner)), queue_(std::move(queue)) {}
  void report(ConnectionState state, const std::optional<ConnectionError>& error);

  const std::shared_ptr<Connection> inner_;
  const std::shared_ptr<Executor> queue_;
  mutable std::mutex mutex_;  // guards the two below
  StateHandler handler_;
  std::optional<ConnectionState> reported_;  // the last state the owner heard
};

}  // namespace orvel
