#pragma once
// One reliable, ordered, secure byte-stream connection, as SecureChannel drives it.
// Contract for every implementation:
// - setStateHandler and send may be called before start from the owner's thread; cancel may be
//   called from any thread, before or after start. Every other call, after start, comes from
//   the queue given to start, and every handler runs on that queue. Sends made before start
//   wait for it; a cancel before start fails them within that cancel call.
// - States advance setup -> preparing -> ready, and end in waiting, failed or cancelled.
//   "ready" means the PSK handshake and the ALPN check both succeeded.
// - At most one receive is outstanding. Sends queue in order; each is reported processed once,
//   after its last byte was handed to the socket, or with an error.
// - After cancel, the state handler (if still set) hears "cancelled" once, and every
//   outstanding receive and send completes once with an error; later sends fail the same way.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/bytes.hpp"
#include "core/runtime/executor.hpp"

namespace orvel {

enum class ConnectionState { setup, preparing, ready, waiting, failed, cancelled };

std::string_view name(ConnectionState state);

struct ConnectionError {
  std::string description;
};

// What is known of the route to the peer while a connection waits.
struct NetworkPath {
  bool localNetworkDenied = false;  // the system refused local-network access to this app
  std::string unsatisfiedReason;    // why the path cannot be used, as text
};

class Connection {
 public:
  // error is set for waiting and failed.
  using StateHandler = std::function<void(ConnectionState, const std::optional<ConnectionError>&)>;
  // (bytes or empty, isComplete: the peer ended the stream, error).
  using ReceiveHandler = std::function<void(ByteView, bool, const std::optional<ConnectionError>&)>;
  using SendCompletion = std::function<void(const std::optional<ConnectionError>&)>;

  virtual ~Connection() = default;

  // Pass nullptr to clear.
  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void start(std::shared_ptr<Executor> queue) = 0;
  virtual ConnectionState state() const = 0;
  // Nothing when no path has been evaluated.
  virtual std::optional<NetworkPath> currentPath() const = 0;
  virtual void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) = 0;
  // head, then tail (which may be empty), go out back to back as one complete message. Two
  // parts let a large payload go out without first being copied behind its header.
  virtual void send(Bytes head, Bytes tail, SendCompletion completion) = 0;
  virtual void cancel() = 0;
};

}  // namespace orvel
