#pragma once
// The production listener: TLS 1.2 PSK on the control port, each accepted connection paired
// with a fresh channel queue ("orvel.channel") on the same thread pool.
// Threading: as HostListener.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/runtime/io_thread_pool.hpp"
#include "core/security/tls_listener.hpp"
#include "host/session/host_listener.hpp"

namespace orvel {

class TlsHostListener final : public HostListener {
 public:
  static constexpr const char* channelQueueLabel = "orvel.channel";

  // pool must outlive the listener and every connection it hands over.
  TlsHostListener(IoThreadPool& pool, TransportParameters parameters, std::string_view bindAddress,
                  std::uint16_t port = SecureTransport::controlPort);

  void setStateHandler(StateHandler handler) override;
  void setNewConnectionHandler(ConnectionHandler handler) override;
  void start() override;
  void cancel() override;

  // The bound port once ready, else 0.
  std::uint16_t port() const { return listener_->port(); }

 private:
  IoThreadPool& pool_;
  std::shared_ptr<TlsListener> listener_;
};

}  // namespace orvel
