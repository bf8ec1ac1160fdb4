#include "core/security/tls_connection.hpp"

#include <fcntl.h>
#include <openssl/ssl.h>

#include <array>
#include <asio/ssl.hpp>
#include <deque>
#include <stdexcept>
#include <utility>

#include "core/runtime/asio_executor_strand.hpp"
#include "core/security/tls_connection_socket.hpp"

namespace orvel {

namespace {

using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

SSL* newSsl(const TransportParameters& parameters) {
  if (!parameters.context || parameters.datagram)
    throw std::invalid_argument("TlsConnection needs stream parameters");
  SSL* ssl = SSL_new(parameters.context.get());
  if (!ssl) throw std::runtime_error("SSL_new failed");
  return ssl;
}

ConnectionError errorOf(const asio::error_code& error) {
  return ConnectionError{error.message()};
}

constexpr std::size_t batchLimit = 16 * 1024;  // one TLS record

}  // namespace

struct TlsConnection::Impl {
  Impl(asio::io_context& io, asio::ip::tcp::socket socket, TransportParameters p, bool client,
       std::string peerHost, std::uint16_t peerPort)
      : context(io),
        parameters(std::move(p)),
        isClient(client),
        host(std::move(peerHost)),
        port(peerPort),
        stream(std::move(socket), newSsl(parameters)),
        resolver(io) {
    // Keep the record buffers: a streaming connection needs them again at once.
    SSL_clear_mode(stream.native_handle(), SSL_MODE_RELEASE_BUFFERS);
  }

  asio::io_context& context;
  const TransportParameters parameters;
  const bool isClient;
  const std::string host;  // of the peer: the one connected to, or the accepted one's address
  const std::uint16_t port;
  Stream stream;
  asio::ip::tcp::resolver resolver;

  // Guarded by mutex: cancel and setStateHandler may come from other threads.
  mutable std::mutex mutex;
  std::shared_ptr<AsioExecutor> queue;
  StateHandler stateHandler;
  ConnectionState state = ConnectionState::setup;

  // Queue-confined.
  std::vector<asio::ip::tcp::endpoint> endpoints;
  std::optional<ConnectionError> connectError;
  bool tcpConnected = false;
  TimerHandle connectDeadline;
  Bytes receiveBuffer;
  struct Outgoing {
    Bytes head;
    Bytes tail;
    SendCompletion completion;
  };
  std::deque<Outgoing> outgoing;  // the first `writing` are being written
  std::size_t writing = 0;
  Bytes batch;                                // small messages joined for one write
  std::optional<ConnectionError> writeError;  // the stream is unusable after a failed write

  auto onQueue() const { return queue->strand().strand; }
};

std::shared_ptr<TlsConnection> TlsConnection::connect(asio::io_context& context, std::string host,
                                                      std::uint16_t port,
                                                      TransportParameters parameters) {
  auto impl = std::make_unique<Impl>(context, asio::ip::tcp::socket(context), std::move(parameters),
                                     true, std::move(host), port);
  return std::shared_ptr<TlsConnection>(new TlsConnection(std::move(impl)));
}

std::shared_ptr<TlsConnection> TlsConnection::accepted(AcceptedSocket socket,
                                                       TransportParameters parameters) {
  auto& context = static_cast<asio::io_context&>(socket.socket.get_executor().context());
  asio::error_code error;
  const auto peer = socket.socket.remote_endpoint(error);
  auto impl = std::make_unique<Impl>(context, std::move(socket.socket), std::move(parameters),
                                     false, error ? std::string() : peer.address().to_string(),
                                     error ? 0 : peer.port());
  return std::shared_ptr<TlsConnection>(new TlsConnection(std::move(impl)));
}

TlsConnection::TlsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsConnection::~TlsConnection() {
  impl_->connectDeadline.cancel();
}

void TlsConnection::setStateHandler(StateHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->stateHandler = std::move(handler);
}

const std::string& TlsConnection::peerAddress() const {
  return impl_->host;
}

ConnectionState TlsConnection::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state;
}

void TlsConnection::setState(ConnectionState state, const std::optional<ConnectionError>& error) {
  StateHandler handler;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->state = state;
    handler = impl_->stateHandler;  // a copy: the handler may clear itself
  }
  if (handler) handler(state, error);
}

void TlsConnection::start(std::shared_ptr<Executor> queue) {
  auto strandQueue = std::dynamic_pointer_cast<AsioExecutor>(queue);
  if (!strandQueue || &strandQueue->context() != &impl_->context)
    throw std::invalid_argument("TlsConnection starts on a queue of its own io_context");
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->queue) throw std::logic_error("TlsConnection started twice");
    impl_->queue = strandQueue;
  }
  strandQueue->post([self = shared_from_this()] { self->begin(); });
}

void TlsConnection::begin() {
  if (state() != ConnectionState::setup) return;  // cancelled before it began
  setState(ConnectionState::preparing, std::nullopt);
  if (!impl_->isClient) return handshake();

  if (impl_->parameters.connectTimeout.count() > 0) {
    impl_->connectDeadline =
        impl_->queue->postAfter(impl_->parameters.connectTimeout, [weak = weak_from_this()] {
          auto self = weak.lock();
          if (self && !self->impl_->tcpConnected && self->state() == ConnectionState::preparing)
            self->finish(ConnectionState::failed, ConnectionError{"Connection timed out"});
        });
  }
  asio::error_code error;
  const auto address = asio::ip::make_address(impl_->host, error);
  if (!error) {
    impl_->endpoints = {asio::ip::tcp::endpoint(address, impl_->port)};
    return connectTo(0);
  }
  // No address_configured flag: a machine with nothing but loopback must still resolve.
  impl_->resolver.async_resolve(
      impl_->host, std::to_string(impl_->port), asio::ip::resolver_base::numeric_service,
      asio::bind_executor(impl_->onQueue(), [self = shared_from_this()](
                                                const asio::error_code& failure,
                                                asio::ip::tcp::resolver::results_type results) {
        if (self->state() != ConnectionState::preparing) return;
        if (failure) return self->finish(ConnectionState::waiting, errorOf(failure));
        for (const auto& entry : results) self->impl_->endpoints.push_back(entry.endpoint());
        self->connectTo(0);
      }));
}

// Tries the resolved endpoints in turn; the connection waits when none answers.
void TlsConnection::connectTo(std::size_t next) {
  Impl& impl = *impl_;
  if (next >= impl.endpoints.size())
    return finish(ConnectionState::waiting,
                  impl.connectError.value_or(ConnectionError{"No address for " + impl.host}));
  const auto endpoint = impl.endpoints[next];
  auto& socket = impl.stream.next_layer();
  asio::error_code error;
  socket.close(error);
  socket.open(endpoint.protocol(), error);
  if (error) {
    impl.connectError = errorOf(error);
    return connectTo(next + 1);
  }
  configureSocket();  // socket options go on before the SYN
  socket.async_connect(endpoint,
                       asio::bind_executor(impl.onQueue(), [self = shared_from_this(),
                                                            next](const asio::error_code& failure) {
                         if (self->state() != ConnectionState::preparing) return;
                         if (failure) {
                           self->impl_->connectError = errorOf(failure);
                           return self->connectTo(next + 1);
                         }
                         self->impl_->tcpConnected = true;
                         self->impl_->connectDeadline.cancel();
                         self->handshake();
                       }));
}

// Socket options of the parameters, on an open socket.
void TlsConnection::configureSocket() {
  auto& socket = impl_->stream.next_layer();
  const int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  asio::error_code ignored;
  if (impl_->parameters.noDelay) socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  SecureTransport::applyServiceClass(fd, impl_->parameters.serviceClass);
}

void TlsConnection::handshake() {
  if (!impl_->isClient) configureSocket();
  impl_->stream.async_handshake(
      impl_->isClient ? asio::ssl::stream_base::client : asio::ssl::stream_base::server,
      asio::bind_executor(impl_->onQueue(), [self = shared_from_this()](
                                                const asio::error_code& failure) {
        if (self->state() != ConnectionState::preparing) return;  // cancelled meanwhile
        if (failure) return self->finish(ConnectionState::failed, errorOf(failure));
        if (!SecureTransport::negotiatedApplicationProtocol(self->impl_->stream.native_handle()))
          return self->finish(ConnectionState::failed,
                              ConnectionError{"The peer did not agree on ALPN orvel/1"});
        self->setState(ConnectionState::ready, std::nullopt);
        if (self->state() == ConnectionState::ready && !self->impl_->writing &&
            !self->impl_->outgoing.empty())
          self->writeNext();
      }));
}

void TlsConnection::receive(std::size_t, std::size_t maximum, ReceiveHandler handler) {
  Impl& impl = *impl_;
  if (impl.receiveBuffer.size() < maximum) impl.receiveBuffer.resize(maximum);
  impl.stream.async_read_some(
      asio::buffer(impl.receiveBuffer.data(), maximum),
      asio::bind_executor(impl.onQueue(), [self = shared_from_this(), handler = std::move(handler)](
                                              const asio::error_code& error, std::size_t size) {
        if (!error)
          handler(ByteView(self->impl_->receiveBuffer.data(), size), false, std::nullopt);
        else if (error == asio::error::eof)
          handler({}, true, std::nullopt);
        else
          handler({}, false, errorOf(error));
      }));
}

void TlsConnection::send(Bytes head, Bytes tail, SendCompletion completion) {
  Impl& impl = *impl_;
  const auto current = state();
  if (impl.writeError || current == ConnectionState::cancelled ||
      current == ConnectionState::failed || current == ConnectionState::waiting) {
    const auto error = impl.writeError.value_or(ConnectionError{"Connection is closed"});
    if (impl.queue)
      impl.queue->post([completion = std::move(completion), error] { completion(error); });
    else
      completion(error);  // cancelled before it ever started
    return;
  }
  impl.outgoing.push_back({std::move(head), std::move(tail), std::move(completion)});
  if (current == ConnectionState::ready && !impl.writing) writeNext();
}

// One write in flight: an ssl::stream allows no concurrent writes. Small messages queued
// behind each other go out together, in one record and one system call.
void TlsConnection::writeNext() {
  Impl& impl = *impl_;
  std::size_t count = 1;
  std::size_t size = impl.outgoing.front().head.size();
  if (impl.outgoing.front().tail.empty()) {
    while (count < impl.outgoing.size() && impl.outgoing[count].tail.empty() &&
           size + impl.outgoing[count].head.size() <= batchLimit)
      size += impl.outgoing[count++].head.size();
  }
  std::array<asio::const_buffer, 2> buffers{asio::buffer(impl.outgoing.front().head),
                                            asio::buffer(impl.outgoing.front().tail)};
  if (count > 1) {
    impl.batch.clear();
    for (std::size_t i = 0; i < count; ++i)
      impl.batch.insert(impl.batch.end(), impl.outgoing[i].head.begin(),
                        impl.outgoing[i].head.end());
    buffers = {asio::buffer(impl.batch), asio::const_buffer()};
  }
  impl.writing = count;
  asio::async_write(
      impl.stream, buffers,
      asio::bind_executor(
          impl.onQueue(), [self = shared_from_this()](const asio::error_code& error, std::size_t) {
            Impl& state = *self->impl_;
            std::vector<SendCompletion> done;
            for (; state.writing > 0; --state.writing) {
              done.push_back(std::move(state.outgoing.front().completion));
              state.outgoing.pop_front();
            }
            std::optional<ConnectionError> failure;
            if (error) {
              failure = state.writeError = errorOf(error);
              for (auto& rest : std::exchange(state.outgoing, {}))
                state.queue->post(
                    [completion = std::move(rest.completion), failure] { completion(failure); });
            } else if (!state.outgoing.empty()) {
              self->writeNext();
            }
            for (auto& completion : done) completion(failure);
          }));
}

// Ends a connection that did not become ready: closes the socket, fails queued sends.
void TlsConnection::finish(ConnectionState state, std::optional<ConnectionError> error) {
  Impl& impl = *impl_;
  impl.connectDeadline.cancel();
  impl.resolver.cancel();
  asio::error_code ignored;
  impl.stream.next_layer().close(ignored);
  for (auto& pending : std::exchange(impl.outgoing, {}))
    impl.queue->post([completion = std::move(pending.completion), error] {
      completion(error.value_or(ConnectionError{"Connection is closed"}));
    });
  setState(state, error);
}

void TlsConnection::cancel() {
  std::shared_ptr<AsioExecutor> queue;
  {
    std::lock_guard lock(impl_->mutex);
    queue = impl_->queue;
  }
  if (!queue || queue->isCurrent())
    cancelNow();  // not started: nothing else touches the socket
  else
    queue->post([self = shared_from_this()] { self->cancelNow(); });
}

void TlsConnection::cancelNow() {
  Impl& impl = *impl_;
  if (state() == ConnectionState::cancelled) return;
  impl.connectDeadline.cancel();
  impl.resolver.cancel();
  asio::error_code ignored;
  impl.stream.next_layer().close(ignored);  // pending operations end with operation_aborted
  // The write in flight reports through its own handler; the ones queued behind fail here.
  std::deque<Impl::Outgoing> queued;
  while (impl.outgoing.size() > impl.writing) {
    queued.push_front(std::move(impl.outgoing.back()));
    impl.outgoing.pop_back();
  }
  for (auto& pending : queued) {
    auto fail = [completion = std::move(pending.completion)] {
      completion(ConnectionError{"Operation canceled"});
    };
    // Sends made before start have no queue to report on: they fail in the caller's call.
    if (impl.queue)
      impl.queue->post(std::move(fail));
    else
      fail();
  }
  setState(ConnectionState::cancelled, std::nullopt);
}

}  // namespace orvel
