// Arbitrary datagrams at arbitrary times into one VideoReassembly: it must only ever fail with
// invalidMessage, keep within four frames and 8 MiB, never move its high-water mark back, and
// return exactly the bytes that were sent for every frame it completes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <set>

#include "core/media/video_fragments.hpp"
#include "core/media/video_reassembly.hpp"
#include "core/protocol/big_endian.hpp"

namespace {

using orvel::Bytes;

std::uint8_t contentAt(std::uint64_t sequence, std::size_t position) {
  return static_cast<std::uint8_t>(sequence * 131 ^ position ^ (position >> 8));
}

// A fragment whose header is usually right, so the stateful paths are reached; sometimes one
// field is off by a little.
Bytes plausibleFragment(FuzzedDataProvider& in) {
  using namespace orvel::VideoFragments;
  const auto sequence = in.ConsumeIntegralInRange<std::uint64_t>(0, 12);
  const auto length = in.ConsumeIntegralInRange<int>(0, 7) != 0
                          ? in.ConsumeIntegralInRange<std::size_t>(1, 5'000)
                          : in.ConsumeIntegralInRange<std::size_t>(1, maximumFrame + 1);
  std::size_t count = countFor(length);
  std::size_t index = in.ConsumeIntegralInRange<std::size_t>(0, count - 1);
  std::size_t payload = std::min(payloadLimit, length - index * payloadLimit);
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      count += 1;
      break;
    case 1:
      index = count;
      break;
    case 2:
      payload -= 1;
      break;
    case 3:
      payload += 1;
      break;
    default:
      break;
  }
  Bytes d;
  d.reserve(headerSize + payload);
  orvel::appendBigEndian(d, sequence);
  orvel::appendBigEndian(d, static_cast<std::uint16_t>(index));
  orvel::appendBigEndian(d, static_cast<std::uint16_t>(count));
  orvel::appendBigEndian(d, static_cast<std::uint32_t>(length));
  for (std::size_t i = 0; i < payload; ++i)
    d.push_back(contentAt(sequence, index * payloadLimit + i));
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  orvel::VideoReassembly assembly;
  std::uint64_t now = in.ConsumeIntegral<std::uint64_t>();
  std::uint64_t highWater = 0;
  std::set<std::uint64_t> arbitrary;  // sequences that raw bytes may have touched

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        break;
      case 1:
        now += in.ConsumeIntegralInRange<std::uint64_t>(0, 60'000'000);
        break;
      case 2:
        now -= in.ConsumeIntegralInRange<std::uint64_t>(0, 1'000'000);
        break;
      case 3:
        now = in.ConsumeIntegral<std::uint64_t>();
        break;
    }
    Bytes datagram;
    if (in.ConsumeBool()) {
      datagram = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 1'100));
      if (datagram.size() >= 8) arbitrary.insert(orvel::readBigEndian<std::uint64_t>(datagram, 0));
    } else {
      datagram = plausibleFragment(in);
    }

    try {
      const auto frame = assembly.add(datagram, now);
      if (frame) {
        const std::uint64_t sequence = assembly.completed();
        if (frame->empty() || frame->size() > orvel::VideoFragments::maximumFrame) std::abort();
        if (sequence <= highWater) std::abort();
        if (!arbitrary.contains(sequence))
          for (std::size_t i = 0; i < frame->size(); ++i)
            if ((*frame)[i] != contentAt(sequence, i)) std::abort();
      }
    } catch (const orvel::OrvelError& e) {
      if (e.errorCase() != orvel::OrvelError::Case::invalidMessage) std::abort();
    }

    if (assembly.unitsInProgress() > orvel::VideoReassembly::maximumUnits) std::abort();
    if (assembly.bufferedBytes() > orvel::VideoReassembly::maximumAnnouncedBytes) std::abort();
    if (assembly.completed() < highWater) std::abort();
    highWater = assembly.completed();
  }
  return 0;
}
