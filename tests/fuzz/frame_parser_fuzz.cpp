// Arbitrary bytes in arbitrary chunkings: the parser either returns messages that re-encode to
// exactly the bytes consumed, or throws OrvelError, and never holds more than one frame.
#include <cstdlib>

#include "core/protocol/frame_parser.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the chunk size, so the fuzzer explores every split of the stream.
  const std::size_t chunk = 1 + data[0] % 64;
  const ByteView stream(data + 1, size - 1);
  FrameParser parser;
  Bytes reencoded;
  std::size_t consumed = 0;
  try {
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      const auto piece = stream.subspan(at, std::min(chunk, stream.size() - at));
      for (const auto& message : parser.append(piece)) {
        const Bytes frame = message.encoded();
        reencoded.insert(reencoded.end(), frame.begin(), frame.end());
      }
      consumed = at + piece.size();
      if (parser.bufferedBytes() > FrameParser::maximumChunk) std::abort();
    }
  } catch (const OrvelError&) {
    return 0;
  }
  // Everything consumed is either re-encoded or still buffered, byte for byte.
  if (reencoded.size() + parser.bufferedBytes() != consumed) std::abort();
  if (!std::equal(reencoded.begin(), reencoded.end(), stream.begin())) std::abort();
  return 0;
}
