#pragma once
// The host's control listener: TLS 1.2 PSK over TCP, bound to exactly one IPv4 address and
// port (address reuse on), accepting on its own serial queue "orvel.listener" and handing each
// accepted connection, not yet started, to its owner.
// Threading: handlers are set before start (clearing them is safe from any thread); start and
// cancel may be called from any thread; handlers run on the listener's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/asio_executor.hpp"
#include "core/security/connection.hpp"
#include "core/security/secure_transport.hpp"
#include "core/security/tls_connection.hpp"

namespace orvel {

class TlsListener : public std::enable_shared_from_this<TlsListener> {
 public:
  enum class State { setup, ready, failed, cancelled };
  using StateHandler = std::function<void(State, const std::optional<ConnectionError>&)>;
  // Without a handler, accepted connections are cancelled at once.
  using ConnectionHandler = std::function<void(std::shared_ptr<TlsConnection>)>;
  static constexpr const char* queueLabel = "orvel.listener";

  // bindAddress is dotted IPv4 (OrvelError::invalidAddress otherwise); the host checks
  // BindAddress::isAllowed before. Port 0 lets the system choose (tests).
  static std::shared_ptr<TlsListener> create(asio::io_context& context,
                                             TransportParameters parameters,
                                             std::string_view bindAddress,
                                             std::uint16_t port = SecureTransport::controlPort);
  ~TlsListener();
  TlsListener(const TlsListener&) = delete;
  TlsListener& operator=(const TlsListener&) = delete;

  void setStateHandler(StateHandler handler);
  void setNewConnectionHandler(ConnectionHandler handler);
  // Binds and listens on the queue; reports ready, or failed with the system's error text.
  void start();
  void cancel();

  // The bound port once ready (the chosen one when created with port 0), else 0.
  std::uint16_t port() const;
  const std::shared_ptr<AsioExecutor>& queue() const;

 private:
  struct Impl;
  explicit TlsListener(std::unique_ptr<Impl> impl);
  void listen();
  void accept();
  void accepted(std::shared_ptr<TlsConnection> connection);
  void setState(State state, const std::optional<ConnectionError>& error);

  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel
