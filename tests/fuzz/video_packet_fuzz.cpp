// Arbitrary payloads as VideoPacket records: decoding throws invalidMessage or yields a packet
// that encodes back to exactly the same bytes.
#include <cstdlib>

#include "core/protocol/video_packet.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  VideoPacket packet;
  try {
    packet = VideoPacket::decode(input);
  } catch (const OrvelError& e) {
    if (e.errorCase() != OrvelError::Case::invalidMessage) std::abort();
    return 0;
  }
  const Bytes again = packet.encoded();
  if (!std::equal(again.begin(), again.end(), input.begin(), input.end())) std::abort();
  return 0;
}
