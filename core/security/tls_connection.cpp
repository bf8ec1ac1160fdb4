#include "core/security/tls_connection.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <asio/ssl/error.hpp>
#include <cerrno>
#include <deque>
#include <stdexcept>
#include <utility>

#include "core/runtime/asio_executor_strand.hpp"
#include "core/security/socket_bio.hpp"
#include "core/security/tls_connection_socket.hpp"

namespace orvel {

namespace {

constexpr std::size_t batchLimit = 16 * 1024;  // one TLS record

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslHandle = std::unique_ptr<SSL, SslFree>;

SslHandle newSsl(const TransportParameters& parameters) {
  if (!parameters.context || parameters.datagram)
    throw std::invalid_argument("TlsConnection needs stream parameters");
  SslHandle ssl(SSL_new(parameters.context.get()));
  if (!ssl) throw std::runtime_error("SSL_new failed");
  // Keep the record buffers: a streaming connection needs them again at once. Partial writes
  // let one call seal as much of a large message as the socket takes.
  SSL_clear_mode(ssl.get(), SSL_MODE_RELEASE_BUFFERS);
  SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Read ahead: one recv takes up to four records rather than two calls for each. What it reads
  // ahead waits in the SSL object, which readNow drains before it ever waits on the socket.
  SSL_set_read_ahead(ssl.get(), 1);
  SSL_set_default_read_buffer_len(ssl.get(), 4 * batchLimit + 1024);
  return ssl;
}

ConnectionError errorOf(const asio::error_code& error) {
  return ConnectionError{error.message()};
}

// What an SSL call's failure means, in the words Asio's TLS stream used for it.
asio::error_code sslFailure(int sslError) {
  const unsigned long code = ERR_get_error();
  if (sslError == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    return asio::ssl::error::stream_truncated;  // the peer closed without close_notify
  if (sslError == SSL_ERROR_SSL) return {static_cast<int>(code), asio::error::get_ssl_category()};
  if (sslError == SSL_ERROR_SYSCALL) {
    if (code != 0) return {static_cast<int>(code), asio::error::get_ssl_category()};
    if (errno != 0) return {errno, asio::error::get_system_category()};
    return asio::ssl::error::stream_truncated;
  }
  return asio::ssl::error::unexpected_result;
}

}  // namespace

// OpenSSL reads and writes the non-blocking socket itself; Asio only says when the socket is
// ready again. A whole message is sealed and written in one call, and a receive takes every
// record already there, so there is one hop through the queue per message, not per record.
struct TlsConnection::Impl {
  Impl(asio::io_context& io, asio::ip::tcp::socket tcp, TransportParameters p, bool client,
       std::string peerHost, std::uint16_t peerPort)
      : context(io),
        parameters(std::move(p)),
        isClient(client),
        host(std::move(peerHost)),
        port(peerPort),
        socket(std::move(tcp)),
        ssl(newSsl(parameters)),
        resolver(io) {}

  asio::io_context& context;
  const TransportParameters parameters;
  const bool isClient;
  const std::string host;  // of the peer: the one connected to, or the accepted one's address
  const std::uint16_t port;
  asio::ip::tcp::socket socket;
  SslHandle ssl;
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
  std::size_t receiveMaximum = 0;
  ReceiveHandler receiveHandler;
  std::optional<asio::error_code> readFailure;  // met after bytes that were delivered first
  struct Outgoing {
    Bytes head;
    Bytes tail;
    SendCompletion completion;
  };
  std::deque<Outgoing> outgoing;  // the first `writing` are being written
  std::size_t writing = 0;
  bool flushPosted = false;
  std::array<ByteView, 2> pieces;             // what those hold, in order
  std::size_t written = 0;                    // bytes of pieces accepted so far
  Bytes batch;                                // small messages joined for one write
  std::optional<ConnectionError> writeError;  // the stream is unusable after a failed write

  auto onQueue() const { return queue->strand().strand; }

  // Calls handler on the queue once the socket can be read (or written).
  template <typename Handler>
  void await(bool readable, Handler handler) {
    socket.async_wait(readable ? asio::socket_base::wait_read : asio::socket_base::wait_write,
                      asio::bind_executor(onQueue(), std::move(handler)));
  }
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
  auto& socket = impl.socket;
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
  auto& socket = impl_->socket;
  const int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  asio::error_code ignored;
  if (impl_->parameters.noDelay) socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  SecureTransport::applyServiceClass(fd, impl_->parameters.serviceClass);
}

void TlsConnection::handshake() {
  Impl& impl = *impl_;
  if (!impl.isClient) configureSocket();
  asio::error_code error;
  impl.socket.native_non_blocking(true, error);
  if (error) return finish(ConnectionState::failed, errorOf(error));
  BIO* bio = newSocketBio(impl.socket.native_handle());
  if (!bio) return finish(ConnectionState::failed, ConnectionError{"BIO_new failed"});
  SSL_set_bio(impl.ssl.get(), bio, bio);  // the SSL object owns it from here
  if (impl.isClient)
    SSL_set_connect_state(impl.ssl.get());
  else
    SSL_set_accept_state(impl.ssl.get());
  continueHandshake();
}

void TlsConnection::continueHandshake() {
  Impl& impl = *impl_;
  if (state() != ConnectionState::preparing) return;  // cancelled meanwhile
  SecureTransport::clearStaleErrors();
  const int result = SSL_do_handshake(impl.ssl.get());
  if (result != 1) {
    const int error = SSL_get_error(impl.ssl.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      return impl.await(error == SSL_ERROR_WANT_READ,
                        [self = shared_from_this()](const asio::error_code& failure) {
                          if (self->state() != ConnectionState::preparing) return;
                          if (failure)
                            return self->finish(ConnectionState::failed, errorOf(failure));
                          self->continueHandshake();
                        });
    }
    return finish(ConnectionState::failed, errorOf(sslFailure(error)));
  }
  if (!SecureTransport::negotiatedApplicationProtocol(impl.ssl.get()))
    return finish(ConnectionState::failed,
                  ConnectionError{"The peer did not agree on ALPN orvel/1"});
  setState(ConnectionState::ready, std::nullopt);
  if (state() == ConnectionState::ready && !impl.writing && !impl.outgoing.empty()) writeNext();
}

void TlsConnection::receive(std::size_t, std::size_t maximum, ReceiveHandler handler) {
  Impl& impl = *impl_;
  if (impl.receiveBuffer.size() < maximum) impl.receiveBuffer.resize(maximum);
  impl.receiveMaximum = maximum;
  impl.receiveHandler = std::move(handler);
  readNow();
}

// Takes every record already there, up to the receive's maximum; waits when there is none.
// The handler always runs later on the queue, never inside the receive call.
void TlsConnection::readNow() {
  Impl& impl = *impl_;
  std::size_t got = 0;
  // The stream's end is carried as eof, like a failure, until it is reported.
  std::optional<asio::error_code> failure = std::exchange(impl.readFailure, std::nullopt);
  while (!failure && got < impl.receiveMaximum) {
    if (!impl.socket.is_open()) {
      failure = asio::error::operation_aborted;
      break;
    }
    SecureTransport::clearStaleErrors();
    std::size_t read = 0;
    const int result = SSL_read_ex(impl.ssl.get(), impl.receiveBuffer.data() + got,
                                   impl.receiveMaximum - got, &read);
    if (result == 1) {
      got += read;
      continue;
    }
    const int error = SSL_get_error(impl.ssl.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (got == 0) {
        return impl.await(error == SSL_ERROR_WANT_READ,
                          [self = shared_from_this()](const asio::error_code& waitFailure) {
                            if (waitFailure) self->impl_->readFailure = waitFailure;
                            self->readNow();
                          });
      }
      break;
    }
    failure = error == SSL_ERROR_ZERO_RETURN ? asio::error::eof : sslFailure(error);
  }
  // Bytes read before an end or a failure go first; the end or failure comes with the next
  // receive.
  if (got > 0) impl.readFailure = std::exchange(failure, std::nullopt);
  asio::post(impl.onQueue(),
             [self = shared_from_this(), handler = std::move(impl.receiveHandler), got, failure] {
               if (got > 0)
                 handler(ByteView(self->impl_->receiveBuffer.data(), got), false, std::nullopt);
               else if (failure == asio::error::eof)
                 handler({}, true, std::nullopt);
               else
                 handler({}, false, failure ? std::optional(errorOf(*failure)) : std::nullopt);
             });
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
  if (current != ConnectionState::ready || impl.writing || impl.flushPosted) return;
  // Written once the queue's current work is done, so that the messages it sends meanwhile
  // go out together: small ones share a record and a system call.
  impl.flushPosted = true;
  asio::post(impl.onQueue(), [self = shared_from_this()] {
    Impl& state = *self->impl_;
    state.flushPosted = false;
    if (!state.writing && !state.outgoing.empty() && self->state() == ConnectionState::ready)
      self->writeNext();
  });
}

void TlsConnection::writeNext() {
  prepareWrite();
  continueWrite();
}

// Picks what goes out next: one message, or small messages queued behind each other joined
// into one record.
void TlsConnection::prepareWrite() {
  Impl& impl = *impl_;
  std::size_t count = 1;
  std::size_t size = impl.outgoing.front().head.size();
  if (impl.outgoing.front().tail.empty()) {
    while (count < impl.outgoing.size() && impl.outgoing[count].tail.empty() &&
           size + impl.outgoing[count].head.size() <= batchLimit)
      size += impl.outgoing[count++].head.size();
  }
  impl.pieces = {ByteView(impl.outgoing.front().head), ByteView(impl.outgoing.front().tail)};
  if (count > 1) {
    impl.batch.clear();
    for (std::size_t i = 0; i < count; ++i)
      impl.batch.insert(impl.batch.end(), impl.outgoing[i].head.begin(),
                        impl.outgoing[i].head.end());
    impl.pieces = {ByteView(impl.batch), ByteView()};
  }
  impl.writing = count;
  impl.written = 0;
}

// Seals and writes until the socket is full (then waits for it) or nothing is left.
void TlsConnection::continueWrite() {
  Impl& impl = *impl_;
  while (impl.writing > 0) {
    const std::size_t first = impl.pieces[0].size();
    const std::size_t total = first + impl.pieces[1].size();
    if (impl.written == total) {
      writeDone(std::nullopt);
      if (impl.outgoing.empty()) return;
      prepareWrite();
      continue;
    }
    const ByteView piece = impl.written < first ? impl.pieces[0].subspan(impl.written)
                                                : impl.pieces[1].subspan(impl.written - first);
    if (!impl.socket.is_open()) return writeDone(errorOf(asio::error::operation_aborted));
    SecureTransport::clearStaleErrors();
    std::size_t accepted = 0;
    const int result = SSL_write_ex(impl.ssl.get(), piece.data(), piece.size(), &accepted);
    if (result == 1) {
      impl.written += accepted;
      continue;
    }
    const int error = SSL_get_error(impl.ssl.get(), result);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      return impl.await(error == SSL_ERROR_WANT_READ,
                        [self = shared_from_this()](const asio::error_code& failure) {
                          if (failure) return self->writeDone(errorOf(failure));
                          self->continueWrite();
                        });
    }
    return writeDone(errorOf(sslFailure(error)));
  }
}

// The messages being written are done, or failed; after a failure nothing more is written.
void TlsConnection::writeDone(const std::optional<ConnectionError>& failure) {
  Impl& state = *impl_;
  std::vector<SendCompletion> done;
  for (; state.writing > 0; --state.writing) {
    done.push_back(std::move(state.outgoing.front().completion));
    state.outgoing.pop_front();
  }
  if (failure) {
    state.writeError = failure;
    for (auto& rest : std::exchange(state.outgoing, {})) done.push_back(std::move(rest.completion));
  }
  // Reported from the queue, never inside the call that wrote them.
  if (!done.empty())
    asio::post(state.onQueue(), [done = std::move(done), failure] {
      for (const auto& completion : done) completion(failure);
    });
}

// Ends a connection that did not become ready: closes the socket, fails queued sends.
void TlsConnection::finish(ConnectionState state, std::optional<ConnectionError> error) {
  Impl& impl = *impl_;
  impl.connectDeadline.cancel();
  impl.resolver.cancel();
  asio::error_code ignored;
  impl.socket.close(ignored);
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
  impl.socket.close(ignored);  // pending waits end with operation_aborted
  // The write in flight reports through its own wait; the ones queued behind fail here.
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
