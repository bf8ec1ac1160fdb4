#pragma once
// A TLS 1.2 PSK connection over TCP on Asio and OpenSSL: a client connection to a host and
// port, or one accepted by TlsListener. "ready" comes only after the PSK handshake and the
// ALPN "orvel/1" check. cancel closes the socket at once (no close_notify): frames already
// reported processed are in the kernel and still reach the peer.
// Threading: confined to the AsioExecutor it is started on (a strand of the io_context it
// was made on); cancel may come from any thread. See Connection for the whole contract.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/security/connection.hpp"
#include "core/security/secure_transport.hpp"

namespace asio {
class io_context;
}

namespace orvel {

class TlsConnection final : public Connection, public std::enable_shared_from_this<TlsConnection> {
 public:
  // Resolves host, connects within parameters.connectTimeout and shakes hands once started.
  static std::shared_ptr<TlsConnection> connect(asio::io_context& context, std::string host,
                                                std::uint16_t port, TransportParameters parameters);
  // The server side of an accepted socket (tls_connection_socket.hpp).
  struct AcceptedSocket;
  static std::shared_ptr<TlsConnection> accepted(AcceptedSocket socket,
                                                 TransportParameters parameters);
  ~TlsConnection() override;

  void setStateHandler(StateHandler handler) override;
  // queue must be an AsioExecutor on the connection's io_context; throws std::invalid_argument.
  void start(std::shared_ptr<Executor> queue) override;
  ConnectionState state() const override;
  // The peer's IP address as text for an accepted connection; the host name for a client.
  const std::string& peerAddress() const;
  // No path monitor on this platform: always nothing.
  std::optional<NetworkPath> currentPath() const override { return std::nullopt; }
  void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override;
  void send(Bytes head, Bytes tail, SendCompletion completion) override;
  void cancel() override;

 private:
  struct Impl;
  explicit TlsConnection(std::unique_ptr<Impl> impl);

  void begin();
  void connectTo(std::size_t next);
  void configureSocket();
  void handshake();
  void continueHandshake();
  void readNow();
  void writeNext();
  void prepareWrite();
  void continueWrite();
  void writeDone(const std::optional<ConnectionError>& failure);
  void finish(ConnectionState state, std::optional<ConnectionError> error);
  void cancelNow();
  void setState(ConnectionState state, const std::optional<ConnectionError>& error);

  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel
