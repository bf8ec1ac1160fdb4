#pragma once
// The seam between the session controller and the network: a listener that reports its state
// and hands over each connection that may become the session's channel, for its owner to
// start, with the serial queue its channel must run on. Production (TlsHostListener) hands
// over only connections that already completed the PSK handshake; tests hand over scripted
// connections.
// Threading: handlers are set before start and may be cleared from any thread; they run on
// the listener's own queues (the state on its listener queue, a connection on its own).
#include <functional>
#include <memory>
#include <optional>

#include "core/runtime/executor.hpp"
#include "core/security/connection.hpp"

namespace orvel {

class HostListener {
 public:
  enum class State { setup, ready, failed, cancelled };
  struct Accepted {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Executor> queue;  // the channel's queue; the connection completes on it
  };
  using StateHandler = std::function<void(State, const std::optional<ConnectionError>&)>;
  using ConnectionHandler = std::function<void(Accepted)>;

  virtual ~HostListener() = default;
  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void setNewConnectionHandler(ConnectionHandler handler) = 0;
  virtual void start() = 0;
  virtual void cancel() = 0;
  // True from the moment a session takes the channel until its teardown is over: meanwhile a
  // new connection is closed before its handshake. Any thread.
  virtual void setChannelHeld(bool held) = 0;
};

}  // namespace orvel
