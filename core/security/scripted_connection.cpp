#include "core/security/scripted_connection.hpp"

#include <stdexcept>
#include <utility>

namespace orvel {

namespace {
const ConnectionError cancelledError{"Operation canceled"};
}

std::shared_ptr<ScriptedConnection> ScriptedConnection::create() {
  return std::shared_ptr<ScriptedConnection>(new ScriptedConnection());
}

void ScriptedConnection::setStateHandler(StateHandler handler) {
  stateHandler_ = std::move(handler);
}

void ScriptedConnection::start(std::shared_ptr<Executor> queue) {
  if (queue_) throw std::logic_error("connection started twice");
  queue_ = std::move(queue);
  reportState(ConnectionState::preparing);
}

void ScriptedConnection::receive(std::size_t, std::size_t maximum, ReceiveHandler handler) {
  if (pendingReceive_) throw std::logic_error("second receive while one is outstanding");
  lastReceiveMaximum_ = maximum;
  if (state_ == ConnectionState::cancelled) {
    post([handler = std::move(handler)] { handler({}, false, cancelledError); });
    return;
  }
  pendingReceive_ = std::move(handler);
}

void ScriptedConnection::send(Bytes head, Bytes tail, SendCompletion completion) {
  head.insert(head.end(), tail.begin(), tail.end());
  sent_.push_back(std::move(head));
  if (state_ == ConnectionState::cancelled) {
    post([completion = std::move(completion)] { completion(cancelledError); });
    return;
  }
  unreported_.push_back(std::move(completion));
}

void ScriptedConnection::cancel() {
  ++cancelCount_;
  if (state_ == ConnectionState::cancelled) return;
  reportState(ConnectionState::cancelled);
  if (pendingReceive_) deliver({}, false, cancelledError);
  while (completeSend(cancelledError)) {
  }
}

void ScriptedConnection::reportState(ConnectionState state, std::optional<ConnectionError> error) {
  state_ = state;
  post([weak = weak_from_this(), state, error = std::move(error)] {
    auto self = weak.lock();
    if (!self || !self->stateHandler_) return;
    auto handler = self->stateHandler_;  // the handler may clear itself
    handler(state, error);
  });
}

bool ScriptedConnection::deliver(Bytes bytes, bool isComplete,
                                 std::optional<ConnectionError> error) {
  if (!pendingReceive_) return false;
  post([handler = std::exchange(pendingReceive_, nullptr), bytes = std::move(bytes), isComplete,
        error = std::move(error)] { handler(bytes, isComplete, error); });
  return true;
}

bool ScriptedConnection::completeSend(std::optional<ConnectionError> error) {
  if (unreported_.empty()) return false;
  auto completion = std::move(unreported_.front());
  unreported_.pop_front();
  post([completion = std::move(completion), error = std::move(error)] { completion(error); });
  return true;
}

void ScriptedConnection::post(std::function<void()> work) {
  // Before start there is no queue: a cancel is reported on the caller's thread.
  if (queue_)
    queue_->post(std::move(work));
  else
    work();
}

}  // namespace orvel
