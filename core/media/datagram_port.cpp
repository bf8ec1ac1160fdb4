#include "core/media/datagram_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <cerrno>

namespace orvel {

std::shared_ptr<DatagramPort> DatagramPort::create(asio::io_context& context) {
  return std::shared_ptr<DatagramPort>(new DatagramPort(context));
}

DatagramPort::DatagramPort(asio::io_context& context) : socket_(context) {}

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

void DatagramPort::startReceiving(std::shared_ptr<Executor> queue, Deliver deliver, Failed failed) {
  queue_ = std::move(queue);
  deliver_ = std::move(deliver);
  failed_ = std::move(failed);
  batch_.reserve(receiveBatch);
  receiveNext();
}

// The wait completes on any io_context thread; the read itself happens on the queue, so that
// the consumer can take the datagrams where the kernel put them.
void DatagramPort::receiveNext() {
  std::shared_lock guard(mutex_);
  if (closed_) return;
  socket_.async_wait(asio::socket_base::wait_read,
                     [self = shared_from_this()](const std::error_code& error) {
                       if (error == asio::error::operation_aborted) return;
                       auto queue = self->queue_.lock();
                       if (!queue) return;
                       queue->post([self, error] {
                         if (error)
                           self->fail();
                         else
                           self->readable();
                       });
                     });
}

// Datagrams that arrived while a batch was consumed are read at once: a frame's later bursts
// then cost no trip through the reactor. A few batches at most, so a flood cannot hold the queue.
void DatagramPort::readable() {
  for (int round = 0; round < readsPerWakeUp; ++round) {
    batch_.clear();
    int count = 0;
    int failure = 0;
    {
      std::shared_lock guard(mutex_);
      if (closed_) return;
      count = reader_.read(socket_.native_handle(), receiveLimit,
                           [this](ByteView datagram, const sockaddr* source, socklen_t length) {
                             batch_.push_back({datagram, source, length});
                           });
      failure = count < 0 ? errno : 0;
    }
    if (count < 0) {
      if (failure == EAGAIN || failure == EWOULDBLOCK || failure == EINTR) break;
      return fail();
    }
    if (!batch_.empty()) deliver_(batch_);
  }
  receiveNext();
}

void DatagramPort::fail() {
  {
    std::shared_lock guard(mutex_);
    if (closed_) return;
  }
  if (failed_) failed_();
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
