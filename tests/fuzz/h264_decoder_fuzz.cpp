// Arbitrary bytes as a stream of VideoPacket records for one decoder, each record preceded by its
// length as 4 bytes big-endian, so that a session built by one packet meets the next ones.
// Decoding either delivers pictures within the size limit or throws OrvelError.
#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "core/codec/h264_decoder.hpp"
#include "core/protocol/big_endian.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  H264Decoder decoder;
  av_log_set_level(AV_LOG_QUIET);
  decoder.onFrame = [](const PixelFrame& frame) {
    if (!frame.buffer || frame.buffer->width() > H264Decoder::maximumWidth ||
        frame.buffer->height() > H264Decoder::maximumHeight)
      std::abort();
  };
  const ByteView input(data, size);
  std::size_t at = 0;
  for (int records = 0; input.size() - at >= 4 && records < 64; ++records) {
    const std::size_t length =
        std::min<std::size_t>(readBigEndian<std::uint32_t>(input, at), input.size() - at - 4);
    at += 4;
    try {
      decoder.decode(VideoPacket::decode(input.subspan(at, length)), 1);
    } catch (const OrvelError&) {
    }
    at += length;
  }
  return 0;
}
