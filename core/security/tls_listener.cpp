#include "core/security/tls_listener.hpp"

#include <fcntl.h>

#include <atomic>
#include <mutex>

#include "core/protocol/bind_address.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/runtime/asio_executor_strand.hpp"
#include "core/security/tls_connection_socket.hpp"

namespace orvel {

namespace {

// Out of descriptors or memory: accepting again at once would spin.
bool isResourceShortage(const asio::error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error.value() == ENFILE;
}

constexpr Nanos acceptRetryDelay = std::chrono::milliseconds(100);

}  // namespace

struct TlsListener::Impl {
  Impl(asio::io_context& io, TransportParameters p, asio::ip::tcp::endpoint e)
      : parameters(std::move(p)),
        endpoint(e),
        queue(AsioExecutor::create(io, queueLabel)),
        acceptor(io) {}

  const TransportParameters parameters;
  const asio::ip::tcp::endpoint endpoint;
  const std::shared_ptr<AsioExecutor> queue;
  std::atomic<std::uint16_t> port{0};

  std::mutex mutex;  // guards the handlers
  StateHandler stateHandler;
  ConnectionHandler connectionHandler;

  // Queue-confined.
  asio::ip::tcp::acceptor acceptor;
  State state = State::setup;
  TimerHandle retry;
};

std::shared_ptr<TlsListener> TlsListener::create(asio::io_context& context,
                                                 TransportParameters parameters,
                                                 std::string_view bindAddress, std::uint16_t port) {
  const auto octets = BindAddress::parse(bindAddress);
  if (!octets) throw OrvelError::invalidAddress();
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(*octets), port);
  return std::shared_ptr<TlsListener>(
      new TlsListener(std::make_unique<Impl>(context, std::move(parameters), endpoint)));
}

TlsListener::TlsListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsListener::~TlsListener() {
  impl_->retry.cancel();
}

void TlsListener::setStateHandler(StateHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->stateHandler = std::move(handler);
}

void TlsListener::setNewConnectionHandler(ConnectionHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->connectionHandler = std::move(handler);
}

std::uint16_t TlsListener::port() const {
  return impl_->port.load();
}

const std::shared_ptr<AsioExecutor>& TlsListener::queue() const {
  return impl_->queue;
}

void TlsListener::start() {
  impl_->queue->post([self = shared_from_this()] { self->listen(); });
}

void TlsListener::listen() {
  Impl& impl = *impl_;
  if (impl.state != State::setup) return;
  asio::error_code error;
  impl.acceptor.open(impl.endpoint.protocol(), error);
  if (!error) {
    const int fd = impl.acceptor.native_handle();
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    impl.acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  }
  if (!error) impl.acceptor.bind(impl.endpoint, error);
  if (!error) impl.acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    asio::error_code ignored;
    impl.acceptor.close(ignored);
    return setState(State::failed, ConnectionError{error.message()});
  }
  impl.port = impl.acceptor.local_endpoint(error).port();
  setState(State::ready, std::nullopt);
  if (impl.state == State::ready) accept();
}

void TlsListener::accept() {
  Impl& impl = *impl_;
  impl.acceptor.async_accept(asio::bind_executor(
      impl.queue->strand().strand,
      [weak = weak_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->impl_->state != State::ready) return;
        if (error == asio::error::operation_aborted) return;
        if (isResourceShortage(error)) {
          self->impl_->retry = self->impl_->queue->postAfter(acceptRetryDelay, [weak] {
            auto listener = weak.lock();
            if (listener && listener->impl_->state == State::ready) listener->accept();
          });
          return;
        }
        self->accept();
        if (error) return;  // a connection that died in the backlog
        std::shared_ptr<TlsConnection> connection;
        try {
          connection = TlsConnection::accepted(TlsConnection::AcceptedSocket{std::move(socket)},
                                               self->impl_->parameters);
        } catch (const std::exception&) {
          return;  // OpenSSL could not make a session; the socket closes here
        }
        self->accepted(std::move(connection));
      }));
}

void TlsListener::accepted(std::shared_ptr<TlsConnection> connection) {
  ConnectionHandler handler;
  {
    std::lock_guard lock(impl_->mutex);
    handler = impl_->connectionHandler;
  }
  if (handler)
    handler(std::move(connection));
  else
    connection->cancel();
}

void TlsListener::cancel() {
  impl_->queue->post([self = shared_from_this()] {
    Impl& impl = *self->impl_;
    if (impl.state == State::cancelled) return;
    impl.retry.cancel();
    asio::error_code ignored;
    impl.acceptor.close(ignored);
    self->setState(State::cancelled, std::nullopt);
  });
}

void TlsListener::setState(State state, const std::optional<ConnectionError>& error) {
  impl_->state = state;
  StateHandler handler;
  {
    std::lock_guard lock(impl_->mutex);
    handler = impl_->stateHandler;
  }
  if (handler) handler(state, error);
}

}  // namespace orvel
