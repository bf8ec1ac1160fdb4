#include "core/media/datagram_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>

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
  std::lock_guard guard(mutex_);
  if (closed_) return false;
  asio::error_code error;
  socket_.open(local.protocol(), error);
  if (error) return false;
  socket_.set_option(asio::socket_base::receive_buffer_size(bufferBytes), error);
  socket_.set_option(asio::socket_base::send_buffer_size(bufferBytes), error);
  socket_.non_blocking(true, error);
  if (error) return false;
  socket_.bind(local, error);
  return !error;
}

std::uint16_t DatagramPort::port() const {
  std::lock_guard guard(mutex_);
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
  std::lock_guard guard(mutex_);
  if (closed_) return;
  socket_.async_receive_from(
      asio::buffer(buffer_), source_,
      [self = shared_from_this()](const std::error_code& error, std::size_t length) {
        self->received(error, length);
      });
}

void DatagramPort::received(const std::error_code& error, std::size_t length) {
  {
    std::lock_guard guard(mutex_);
    if (closed_) return;
  }
  if (error) {
    if (error != asio::error::operation_aborted && failed_) failed_();
    return;
  }
  if (queued_.load() < maximumQueued_) {
    ++queued_;
    deliver_(source_, Bytes(buffer_.begin(), buffer_.begin() + static_cast<long>(length)));
  }
  receiveNext();
}

DatagramPort::SendOutcome DatagramPort::sendTo(ByteView datagram, const Endpoint& to) {
  std::lock_guard guard(mutex_);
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

void DatagramPort::close() {
  std::lock_guard guard(mutex_);
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
}

ByteView addressBytes(const DatagramPort::Endpoint& endpoint) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(endpoint.data()), endpoint.size());
}

}  // namespace orvel
