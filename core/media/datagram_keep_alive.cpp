#include "core/media/datagram_keep_alive.hpp"

#include <algorithm>
#include <vector>

#include "core/protocol/big_endian.hpp"

namespace orvel {

DatagramKeepAlive::Kind DatagramKeepAlive::kindOf(ByteView message) {
  if (message.size() == 1 && message[0] == probeByte) return Kind::probe;
  if (message.size() == pingLength && message[0] == pingByte) return Kind::ping;
  if (message.size() == pingLength && message[0] == pongByte) return Kind::pong;
  return Kind::other;
}

Bytes DatagramKeepAlive::probe() {
  return Bytes{probeByte};
}

Bytes DatagramKeepAlive::ping(std::uint64_t nowNanos) {
  Bytes ping;
  ping.reserve(pingLength);
  ping.push_back(pingByte);
  appendBigEndian(ping, nowNanos);
  return ping;
}

Bytes DatagramKeepAlive::pongFor(ByteView ping) {
  Bytes pong(ping.begin(), ping.end());
  if (!pong.empty()) pong[0] = pongByte;
  return pong;
}

bool DatagramKeepAlive::alive(std::uint64_t nowNanos) const {
  return nowNanos < lastHeard_ || nowNanos - lastHeard_ <= silenceLimitNanos;
}

void DatagramKeepAlive::pong(ByteView message, std::uint64_t nowNanos) {
  if (message.size() != pingLength) return;
  const auto stamp = readBigEndian<std::uint64_t>(message, 1);
  if (nowNanos < stamp) return;
  rtts_.push_back(static_cast<double>(nowNanos - stamp) / 1'000'000.0);
  while (rtts_.size() > maximumRttSamples) rtts_.pop_front();
}

std::optional<double> DatagramKeepAlive::medianRttMS() const {
  if (rtts_.empty()) return std::nullopt;
  std::vector<double> sorted(rtts_.begin(), rtts_.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

}  // namespace orvel
