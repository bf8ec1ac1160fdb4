#include "core/media/datagram_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <cerrno>

namespace orvel {

std::shared_ptr<DatagramPort> DatagramPort::create(asio::io_context& context,
                                                   std::size_t maximumQueued) {
  return std::shared_ptr<DatagramPort>(new DatagramPort(context, maximumQueued));
}

DatagramPort::DatagramPort(asio::io_context& context, std::size_t maximumQueued)
    : maximumQueued_(maximumQueued), socket_(context) {}

DatagramPort::~DatagramPort() {
  close();
}

bool DatagramPort::open(const Endpoint& local, int bufferBytes) {
  std::unique_lock guard(mutex_);
  if (closed_) return false;
  asio::error_code error;
  socket_.open(local.protocol(), error);
  if (error) return false;
  socket_.set_option(asio::socket_base::receive_buffer_size(bufferBytes), error);
  socket_.set_option(asio::socket_base::send_buffer_size(bufferBytes), error);
  socket_.non_blocking(true, error);
  if (error) return false;
  socket_.bind(local, error);
  if (error) return false;
  protocol_ = local.protocol().protocol();
  // Offloads where the kernel has them; the batches work without.
  const int family = local.data()->sa_family;
  sender_.allowSegmentation(family == AF_INET || family == AF_INET6);
  DatagramReader::enableCoalescing(socket_.native_handle());
  return true;
}

std::uint16_t DatagramPort::port() const {
  std::shared_lock guard(mutex_);
  asio::error_code error;
  const Endpoint local = socket_.local_endpoint(error);
  if (error) return 0;
  if (local.data()->sa_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(local.data())->sin_port);
  if (local.data()->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(local.data())->sin6_port);
  return 0;
}

void DatagramPort::startReceiving(Deliver deliver, Failed failed) {
  deliver_ = std::move(deliver);
  failed_ = std::move(failed);
  receiveNext();
}

void DatagramPort::receiveNext() {
  std::shared_lock guard(mutex_);
  if (closed_) return;
  socket_.async_wait(
      asio::socket_base::wait_read,
      [self = shared_from_this()](const std::error_code& error) { self->readable(error); });
}

void DatagramPort::readable(const std::error_code& error) {
  if (error) {
    std::shared_lock guard(mutex_);
    if (closed_) return;
    guard.unlock();
    if (error != asio::error::operation_aborted && failed_) failed_();
    return;
  }
  std::vector<Received> batch;
  int count = 0;
  int failure = 0;
  {
    std::shared_lock guard(mutex_);
    if (closed_) return;
    count = reader_.read(socket_.native_handle(), receiveLimit,
                         [&](ByteView datagram, const sockaddr* source, socklen_t length) {
                           // A consumer this far behind loses the rest, so a flood cannot
                           // grow memory.
                           if (queued_.load() >= maximumQueued_) return;
                           ++queued_;
                           batch.push_back({Endpoint(source, length, protocol_),
                                            Bytes(datagram.begin(), datagram.end())});
                         });
    failure = count < 0 ? errno : 0;
  }
  if (count < 0) {
    if (failure == EAGAIN || failure == EWOULDBLOCK || failure == EINTR) return receiveNext();
    if (failed_) failed_();
    return;
  }
  if (!batch.empty()) deliver_(std::move(batch));
  receiveNext();
}

DatagramPort::SendOutcome DatagramPort::sendTo(ByteView datagram, const Endpoint& to) {
  std::shared_lock guard(mutex_);
  if (closed_) return SendOutcome::failed;
  asio::error_code error;
  // The socket is non-blocking: this returns at once, full buffer or not.
  socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, error);
  if (!error) return SendOutcome::sent;
  if (error == asio::error::would_block || error == asio::error::try_again ||
      error == asio::error::no_buffer_space) {
    ++droppedSends_;
    return SendOutcome::dropped;
  }
  return SendOutcome::failed;
}

DatagramPort::SendOutcome DatagramPort::sendAllTo(const std::vector<Bytes>& datagrams,
                                                  const Endpoint& to) {
  std::shared_lock guard(mutex_);
  if (closed_) return SendOutcome::failed;
  const int error = sender_.send(socket_.native_handle(), datagrams, to.data(),
                                 static_cast<socklen_t>(to.size()));
  if (error == 0) return SendOutcome::sent;
  if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
    ++droppedSends_;
    return SendOutcome::dropped;
  }
  return SendOutcome::failed;
}

void DatagramPort::close() {
  std::unique_lock guard(mutex_);
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
}

ByteView addressBytes(const DatagramPort::Endpoint& endpoint) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(endpoint.data()), endpoint.size());
}

}  // namespace orvel
