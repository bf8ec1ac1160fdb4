#include "core/media/datagram_port.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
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
  protocol_ = local.protocol().protocol();
  return !error;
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
  std::array<mmsghdr, receiveBatch> messages{};
  std::array<iovec, receiveBatch> vectors{};
  std::array<sockaddr_storage, receiveBatch> sources{};
  for (std::size_t i = 0; i < receiveBatch; ++i) {
    vectors[i] = {buffer_.data() + i * receiveLimit, receiveLimit};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &sources[i];
    messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  }
  int count = 0;
  int failure = 0;
  {
    std::shared_lock guard(mutex_);
    if (closed_) return;
    count =
        ::recvmmsg(socket_.native_handle(), messages.data(), receiveBatch, MSG_DONTWAIT, nullptr);
    failure = count < 0 ? errno : 0;
  }
  if (count < 0) {
    if (failure == EAGAIN || failure == EWOULDBLOCK || failure == EINTR) return receiveNext();
    if (failed_) failed_();
    return;
  }
  std::vector<Received> batch;
  batch.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A consumer this far behind loses the rest, so a flood cannot grow memory.
    if (queued_.load() >= maximumQueued_) break;
    ++queued_;
    const auto& header = messages[i].msg_hdr;
    const auto* data = buffer_.data() + static_cast<std::size_t>(i) * receiveLimit;
    batch.push_back({Endpoint(header.msg_name, header.msg_namelen, protocol_),
                     Bytes(data, data + messages[i].msg_len)});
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
  constexpr std::size_t perCall = 64;
  std::array<mmsghdr, perCall> messages{};
  std::array<iovec, perCall> vectors{};
  std::shared_lock guard(mutex_);
  if (closed_) return SendOutcome::failed;
  for (std::size_t done = 0; done < datagrams.size();) {
    const std::size_t count = std::min(perCall, datagrams.size() - done);
    for (std::size_t i = 0; i < count; ++i) {
      const Bytes& datagram = datagrams[done + i];
      vectors[i] = {const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = const_cast<void*>(static_cast<const void*>(to.data()));
      messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
    }
    const int sent = ::sendmmsg(socket_.native_handle(), messages.data(),
                                static_cast<unsigned>(count), MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
      ++droppedSends_;
      return SendOutcome::dropped;
    }
    return SendOutcome::failed;
  }
  return SendOutcome::sent;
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
