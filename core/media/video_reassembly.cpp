#include "core/media/video_reassembly.hpp"

#include <algorithm>
#include <cstring>

#include "core/media/video_fragments.hpp"
#include "core/protocol/big_endian.hpp"

namespace orvel {

namespace {

struct Header {
  std::uint64_t sequence;
  std::size_t index;
  std::size_t count;
  std::size_t length;
};

Header validHeader(ByteView datagram) {
  using namespace VideoFragments;
  if (datagram.size() < minimumDatagram || datagram.size() > maximumDatagram)
    throw OrvelError::invalidMessage();
  const Header h{
      readBigEndian<std::uint64_t>(datagram, 0), readBigEndian<std::uint16_t>(datagram, 8),
      readBigEndian<std::uint16_t>(datagram, 10), readBigEndian<std::uint32_t>(datagram, 12)};
  if (h.sequence == 0 || h.length < 1 || h.length > maximumFrame || h.count != countFor(h.length) ||
      h.index >= h.count)
    throw OrvelError::invalidMessage();
  // Every fragment but the last carries exactly 1,000 bytes; the last carries the remainder.
  const std::size_t expected = std::min(payloadLimit, h.length - h.index * payloadLimit);
  if (datagram.size() - headerSize != expected) throw OrvelError::invalidMessage();
  return h;
}

}  // namespace

std::size_t VideoReassembly::bufferedBytes() const {
  std::size_t total = 0;
  for (const auto& [sequence, unit] : units_) total += unit.frame.capacity();
  return total;
}

void VideoReassembly::expire(std::uint64_t nowNanos) {
  for (auto it = units_.begin(); it != units_.end();) {
    const std::uint64_t started = it->second.started;
    // A start in the future means the clock jumped; such a unit can never be timed fairly.
    if (started > nowNanos || nowNanos - started > unitLifetimeNanos) {
      completed_ = std::max(completed_, it->first);
      it = units_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<Bytes> VideoReassembly::add(ByteView datagram, std::uint64_t nowNanos) {
  expire(nowNanos);
  const Header h = validHeader(datagram);
  if (h.sequence <= completed_) return std::nullopt;

  auto it = units_.find(h.sequence);
  if (it == units_.end()) {
    if (units_.size() >= maximumUnits) return std::nullopt;
    std::size_t announced = h.length;
    for (const auto& [sequence, unit] : units_) announced += unit.size;
    if (announced > maximumAnnouncedBytes) return std::nullopt;
    Unit unit;
    unit.started = nowNanos;
    unit.size = h.length;
    unit.count = h.count;
    unit.frame.reserve(h.length);
    unit.received.resize(h.count);
    it = units_.emplace(h.sequence, std::move(unit)).first;
  }

  Unit& unit = it->second;
  if (unit.size != h.length || unit.count != h.count) throw OrvelError::invalidMessage();
  const ByteView payload = datagram.subspan(VideoFragments::headerSize);
  const std::size_t at = h.index * VideoFragments::payloadLimit;
  if (at >= unit.frame.size()) {
    // In-order fragments append into the reserved buffer; a jump ahead zero-fills the place
    // of the fragments still missing.
    unit.frame.resize(at);
    unit.frame.insert(unit.frame.end(), payload.begin(), payload.end());
  } else {
    // Filling a gap, or a repeated index replacing its earlier bytes: the header checks fix
    // each index's length, so the bytes lie wholly within what is already there.
    std::memcpy(unit.frame.data() + at, payload.data(), payload.size());
  }
  if (!unit.received[h.index]) {
    unit.received[h.index] = true;
    ++unit.parts;
  }
  if (unit.parts < unit.count) return std::nullopt;

  lastAssemblyMS_ = static_cast<double>(nowNanos - unit.started) / 1'000'000.0;
  completed_ = h.sequence;
  Bytes frame = std::move(unit.frame);
  units_.erase(it);
  return frame;
}

}  // namespace orvel
