#pragma once
// Owning handles for libavcodec and libavutil objects, and the one-time library set-up.
// Only the codec area's sources include this header.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

namespace orvel::libav {

struct CodecContextFree {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserFree {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct BufferUnref {
  void operator()(AVBufferRef* p) const { av_buffer_unref(&p); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Parser = std::unique_ptr<AVCodecParserContext, ParserFree>;
using Buffer = std::unique_ptr<AVBufferRef, BufferUnref>;

// Keeps libav's own logging to errors: x264 and the decoder are chatty at the default level.
void quietLogging();

std::string errorText(int status);

}  // namespace orvel::libav
