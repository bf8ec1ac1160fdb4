#pragma once
// The association's keep-alive: the one-second ping, the three-second silence limit, pong
// answers and the round-trip samples they give. Owns no timer and reads no clock: callers pass
// `now` in uptime nanoseconds. Confined to its owner's queue.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/runtime/bytes.hpp"
#include "core/runtime/clock.hpp"

namespace orvel {

class DatagramKeepAlive {
 public:
  static constexpr Nanos interval = std::chrono::seconds(1);
  static constexpr std::uint64_t silenceLimitNanos = 3'000'000'000;
  static constexpr std::size_t maximumRttSamples = 30;
  static constexpr std::uint8_t probeByte = 0x00;
  static constexpr std::uint8_t pingByte = 0x01;
  static constexpr std::uint8_t pongByte = 0x02;
  static constexpr std::size_t pingLength = 9;

  enum class Kind { probe, ping, pong, other };
  static Kind kindOf(ByteView message);

  static Bytes probe();
  static Bytes ping(std::uint64_t nowNanos);
  // The answer to a ping: the same nine bytes with the first one changed to 0x02.
  static Bytes pongFor(ByteView ping);

  // Adoption counts as hearing from the peer.
  explicit DatagramKeepAlive(std::uint64_t adoptedNanos) : lastHeard_(adoptedNanos) {}

  void heard(std::uint64_t nowNanos) { lastHeard_ = nowNanos; }
  // False once more than three seconds have passed without a datagram.
  bool alive(std::uint64_t nowNanos) const;
  // A pong stamped in the future gives no sample; the oldest of 31 samples is dropped.
  void pong(ByteView message, std::uint64_t nowNanos);
  // The element at count / 2 of the sorted samples; absent without samples.
  std::optional<double> medianRttMS() const;
  const std::deque<double>& rttSamplesMS() const { return rtts_; }

 private:
  std::uint64_t lastHeard_;
  std::deque<double> rtts_;
};

}  // namespace orvel
