#include "core/media/datagram_batches.hpp"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace orvel {

namespace {

// The kernel's limits for one segmented send: 64 segments, one IP datagram's payload.
constexpr std::size_t maximumSegments = 64;
constexpr std::size_t maximumSegmentedBytes = 65'000;

}  // namespace

bool DatagramReader::enableCoalescing(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return false;
  const int on = 1;
  return ::setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

int DatagramReader::read(int fd, std::size_t limit, const Each& each) {
  std::array<mmsghdr, slots> messages{};
  std::array<iovec, slots> vectors{};
  // Room for the segment size of a coalesced run.
  std::array<std::array<char, CMSG_SPACE(sizeof(int))>, slots> controls{};
  for (std::size_t i = 0; i < slots; ++i) {
    vectors[i] = {buffer_.data() + i * slotBytes, slotBytes};
    auto& header = messages[i].msg_hdr;
    header.msg_iov = &vectors[i];
    header.msg_iovlen = 1;
    header.msg_name = &sources_[i];
    header.msg_namelen = sizeof(sockaddr_storage);
    header.msg_control = controls[i].data();
    header.msg_controllen = controls[i].size();
  }
  const int count = ::recvmmsg(fd, messages.data(), slots, MSG_DONTWAIT, nullptr);
  if (count < 0) return -1;
  int datagrams = 0;
  for (int i = 0; i < count; ++i) {
    auto& header = messages[i].msg_hdr;
    const std::size_t length = messages[i].msg_len;
    if (header.msg_flags & MSG_TRUNC) continue;  // not ours: far over any datagram we send
    std::size_t segment = length;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
        int size = 0;
        std::memcpy(&size, CMSG_DATA(c), sizeof size);
        if (size > 0) segment = static_cast<std::size_t>(size);
      }
    }
    const auto* data = buffer_.data() + static_cast<std::size_t>(i) * slotBytes;
    const auto* source = static_cast<const sockaddr*>(header.msg_name);
    for (std::size_t at = 0; at < length; at += segment) {
      const std::size_t size = std::min(segment, length - at);
      if (size > limit) continue;
      each(ByteView(data + at, size), source, header.msg_namelen);
      ++datagrams;
    }
  }
  return datagrams;
}

int DatagramSender::send(int fd, const std::vector<Bytes>& datagrams, const sockaddr* to,
                         socklen_t length) {
  for (std::size_t done = 0; done < datagrams.size();) {
    if (segmentation_) {
      // A run of one size, which only a shorter last datagram may end.
      const std::size_t size = datagrams[done].size();
      std::size_t count = 1;
      std::size_t bytes = size;
      while (done + count < datagrams.size() && count < maximumSegments &&
             datagrams[done + count].size() <= size &&
             bytes + datagrams[done + count].size() <= maximumSegmentedBytes) {
        bytes += datagrams[done + count].size();
        ++count;
        if (datagrams[done + count - 1].size() < size) break;
      }
      if (count > 1) {
        const int error = sendSegmented(fd, datagrams, done, count, to, length);
        if (error == 0) {
          done += count;
          continue;
        }
        // A kernel or route without segmentation: plain batches from now on.
        if (error != EIO && error != EINVAL && error != ENOPROTOOPT && error != EOPNOTSUPP)
          return error;
        segmentation_ = false;
      }
    }
    const std::size_t count = std::min(maximumSegments, datagrams.size() - done);
    const int sent = sendEach(fd, datagrams, done, count, to, length);
    if (sent < 0) return errno;
    done += static_cast<std::size_t>(sent);
  }
  return 0;
}

int DatagramSender::sendSegmented(int fd, const std::vector<Bytes>& datagrams, std::size_t first,
                                  std::size_t count, const sockaddr* to, socklen_t length) {
  std::array<iovec, maximumSegments> vectors{};
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes& datagram = datagrams[first + i];
    vectors[i] = {const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
  }
  std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
  msghdr header{};
  header.msg_name = const_cast<sockaddr*>(to);
  header.msg_namelen = length;
  header.msg_iov = vectors.data();
  header.msg_iovlen = count;
  header.msg_control = control.data();
  header.msg_controllen = control.size();
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto segment = static_cast<std::uint16_t>(datagrams[first].size());
  std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
  for (;;) {
    if (::sendmsg(fd, &header, MSG_DONTWAIT) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int DatagramSender::sendEach(int fd, const std::vector<Bytes>& datagrams, std::size_t first,
                             std::size_t count, const sockaddr* to, socklen_t length) {
  std::array<mmsghdr, maximumSegments> messages{};
  std::array<iovec, maximumSegments> vectors{};
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes& datagram = datagrams[first + i];
    vectors[i] = {const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(to);
    messages[i].msg_hdr.msg_namelen = length;
  }
  for (;;) {
    const int sent = ::sendmmsg(fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
    if (sent > 0) return sent;
    if (sent == 0) {
      errno = EAGAIN;
      return -1;
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace orvel
