#pragma once
// A Connection whose platform side is played by a test: it records what its owner asks for
// (start, receives, sends, cancel) and reports states, received bytes and send completions
// only when told to, always through the queue it was started on, like a real connection.
// Threading: one thread only; script it between runs of a ManualExecutor.
#include <deque>
#include <vector>

#include "core/security/connection.hpp"

namespace orvel {

class ScriptedConnection final : public Connection,
                                 public std::enable_shared_from_this<ScriptedConnection> {
 public:
  static std::shared_ptr<ScriptedConnection> create();

  void setStateHandler(StateHandler handler) override;
  void start(std::shared_ptr<Executor> queue) override;
  ConnectionState state() const override { return state_; }
  std::optional<NetworkPath> currentPath() const override { return path_; }
  void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override;
  void send(Bytes head, Bytes tail, SendCompletion completion) override;
  void cancel() override;

  // The platform's part. Each report is posted to the queue.
  void reportState(ConnectionState state, std::optional<ConnectionError> error = std::nullopt);
  void setPath(std::optional<NetworkPath> path) { path_ = std::move(path); }
  // Answers the outstanding receive. False when there is none.
  bool deliver(Bytes bytes, bool isComplete = false,
               std::optional<ConnectionError> error = std::nullopt);
  // Reports the oldest unreported send as processed. False when there is none.
  bool completeSend(std::optional<ConnectionError> error = std::nullopt);

  // What the owner did.
  bool isStarted() const { return queue_ != nullptr; }
  bool hasStateHandler() const { return static_cast<bool>(stateHandler_); }
  int cancelCount() const { return cancelCount_; }
  bool hasPendingReceive() const { return static_cast<bool>(pendingReceive_); }
  std::size_t lastReceiveMaximum() const { return lastReceiveMaximum_; }
  std::size_t unreportedSends() const { return unreported_.size(); }
  // Every message handed to send (head and tail joined), in order.
  const std::vector<Bytes>& sent() const { return sent_; }

 private:
  ScriptedConnection() = default;
  void post(std::function<void()> work);

  std::shared_ptr<Executor> queue_;
  StateHandler stateHandler_;
  ConnectionState state_ = ConnectionState::setup;
  std::optional<NetworkPath> path_;
  ReceiveHandler pendingReceive_;
  std::size_t lastReceiveMaximum_ = 0;
  std::deque<SendCompletion> unreported_;
  std::vector<Bytes> sent_;
  int cancelCount_ = 0;
};

}  // namespace orvel
