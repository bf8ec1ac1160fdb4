#pragma once
// The production listener: TLS 1.2 PSK on the control port. Each accepted connection gets a
// fresh channel queue ("orvel.channel") on the same thread pool and shakes hands there, inside
// a HandshakeGate; only a connection that completed the handshake is handed over, so a
// stranger never reaches the session controller. Connections beyond the gate's limits, and
// every connection while a session holds the channel, close at once.
// Threading: as HostListener.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/runtime/io_thread_pool.hpp"
#include "core/security/handshake_gate.hpp"
#include "core/security/tls_listener.hpp"
#include "host/session/host_listener.hpp"

namespace orvel {

class TlsHostListener final : public HostListener {
 public:
  static constexpr const char* channelQueueLabel = "orvel.channel";

  // pool must outlive the listener and every connection it hands over.
  TlsHostListener(IoThreadPool& pool, TransportParameters parameters, std::string_view bindAddress,
                  std::uint16_t port = SecureTransport::controlPort,
                  HandshakeGate::Limits limits = {});
  ~TlsHostListener() override;

  void setStateHandler(StateHandler handler) override;
  void setNewConnectionHandler(ConnectionHandler handler) override;
  void start() override;
  // Stops accepting and ends the handshakes in progress.
  void cancel() override;
  // Ends the handshakes in progress too: none of them could become the channel.
  void setChannelHeld(bool held) override;

  // The bound port once ready, else 0.
  std::uint16_t port() const { return listener_->port(); }
  const HandshakeGate& gate() const { return *gate_; }

 private:
  IoThreadPool& pool_;
  std::shared_ptr<TlsListener> listener_;
  std::shared_ptr<HandshakeGate> gate_;
};

}  // namespace orvel
