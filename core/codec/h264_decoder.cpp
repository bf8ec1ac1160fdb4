#include "core/codec/h264_decoder.hpp"

#include <climits>
#include <cstring>
#include <vector>

#include <libyuv/convert_from.h>

#include "core/codec/libav_handles.hpp"
#include "core/codec/nal_units.hpp"
#include "core/protocol/orvel_error.hpp"

namespace orvel {

struct H264Decoder::Session {
  libav::CodecContext context;
  libav::Frame frame{av_frame_alloc()};
};

namespace {

struct ProbedFormat {
  int width = 0;
  int height = 0;
  int pixelFormat = AV_PIX_FMT_NONE;
};

int attachExtradata(AVCodecContext& context, const Bytes& configuration) {
  context.extradata =
      static_cast<std::uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!context.extradata) return AVERROR(ENOMEM);
  std::memcpy(context.extradata, configuration.data(), configuration.size());
  context.extradata_size = static_cast<int>(configuration.size());
  return 0;
}

// The picture size and format as the parameter sets and the keyframe's first slice declare
// them, read by libavcodec's h264 parser before any decoder is opened.
std::optional<ProbedFormat> probeFormat(const Bytes& configuration, ByteView paddedPayload) {
  libav::Parser parser(av_parser_init(AV_CODEC_ID_H264));
  libav::CodecContext scratch(avcodec_alloc_context3(nullptr));
  if (!parser || !scratch || attachExtradata(*scratch, configuration) < 0) return std::nullopt;
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::uint8_t* out = nullptr;
  int outSize = 0;
  av_parser_parse2(parser.get(), scratch.get(), &out, &outSize, paddedPayload.data(),
                   static_cast<int>(paddedPayload.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (parser->width <= 0 || parser->height <= 0) return std::nullopt;
  return ProbedFormat{parser->width, parser->height, parser->format};
}

}  // namespace

H264Decoder::H264Decoder(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {
  libav::quietLogging();
}

H264Decoder::~H264Decoder() = default;

void H264Decoder::decode(const VideoPacket& p, std::uint64_t arrivalNanos) {
  if (lastSequence_ != 0 && p.sequence != lastSequence_ + 1) waitingForKeyframe_ = true;
  if (p.sps == sps_ && p.pps == pps_) {
    lastSequence_ = p.sequence;
  } else {
    reset();
    waitingForKeyframe_ = true;
    lastSequence_ = p.sequence;
  }
  if (waitingForKeyframe_ && !p.isKeyframe) {
    keyframeNeeded();
    return;
  }

  // libavcodec reads a little past the end of its input, so every payload gets padding.
  if (p.avcc.empty() || p.avcc.size() > static_cast<std::size_t>(INT_MAX / 2)) {
    failDecoding(AVERROR_INVALIDDATA);
  }
  libav::Packet packet(av_packet_alloc());
  if (!packet || av_new_packet(packet.get(), static_cast<int>(p.avcc.size())) < 0)
    throw OrvelError::codec(AVERROR(ENOMEM));
  std::memcpy(packet->data, p.avcc.data(), p.avcc.size());

  if (!session_) createSession(p, ByteView(packet->data, p.avcc.size()));
  if (format_) waitingForKeyframe_ = false;
  submit(*packet, p.captureTime, arrivalNanos);
}

void H264Decoder::createSession(const VideoPacket& p, ByteView paddedPayload) {
  const Bytes configuration = NalUnits::avcDecoderConfiguration(p.sps, p.pps);
  if (configuration.empty()) throw OrvelError::codec(AVERROR_INVALIDDATA);
  const auto probed = probeFormat(configuration, paddedPayload);
  if (!probed) throw OrvelError::codec(AVERROR_INVALIDDATA);
  if (probed->width > maximumWidth || probed->height > maximumHeight)
    throw OrvelError::oversizedMessage();
  // The NV12 output is 8-bit 4:2:0; anything else is not a stream this system produces.
  if (probed->pixelFormat != AV_PIX_FMT_YUV420P) throw OrvelError::codec(AVERROR_PATCHWELCOME);
  format_ = Format{probed->width, probed->height};
  sps_ = p.sps;
  pps_ = p.pps;

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) throw OrvelError::codec(AVERROR_DECODER_NOT_FOUND);
  auto session = std::make_unique<Session>();
  session->context.reset(avcodec_alloc_context3(codec));
  AVCodecContext* context = session->context.get();
  if (!context || !session->frame) throw OrvelError::codec(AVERROR(ENOMEM));
  if (const int status = attachExtradata(*context, configuration); status < 0)
    throw OrvelError::codec(status);
  // Slice threads keep one picture out per packet in; frame threads would add frames of delay.
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 0;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  context->err_recognition |= AV_EF_EXPLODE;
  context->max_pixels = static_cast<std::int64_t>(maximumWidth) * maximumHeight;
  if (const int status = avcodec_open2(context, codec, nullptr); status < 0)
    throw OrvelError::codec(status);
  session_ = std::move(session);
}

void H264Decoder::submit(AVPacket& packet, std::uint64_t captured, std::uint64_t arrived) {
  AVCodecContext* context = session_->context.get();
  AVFrame* frame = session_->frame.get();
  const std::uint64_t submitted = clock_->monotonicNanos();
  std::vector<PixelFrame> frames;
  int status = avcodec_send_packet(context, &packet);
  while (status >= 0) {
    status = avcodec_receive_frame(context, frame);
    if (status == AVERROR(EAGAIN)) {
      status = 0;
      break;
    }
    if (status < 0) break;
    // A picture with a different size than the parameter sets said arrived with parameter sets
    // inside the payload: this stream keeps them out of band.
    if (frame->format != AV_PIX_FMT_YUV420P || frame->width != format_->width ||
        frame->height != format_->height || frame->decode_error_flags != 0 ||
        (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
      av_frame_unref(frame);
      status = AVERROR_INVALIDDATA;
      break;
    }
    auto buffer = std::make_shared<PixelBuffer>(frame->width, frame->height);
    libyuv::I420ToNV12(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                       frame->data[2], frame->linesize[2], buffer->plane(0), buffer->stride(0),
                       buffer->plane(1), buffer->stride(1), frame->width, frame->height);
    av_frame_unref(frame);
    const std::uint64_t now = clock_->monotonicNanos();
    PixelFrame& out = frames.emplace_back();
    out.buffer = std::move(buffer);
    out.decodeMilliseconds = static_cast<double>(now - submitted) / 1'000'000.0;
    out.hostCaptureNanos = captured;
    out.decodeFinishedNanos = now;
    if (arrived >= 1 && arrived <= submitted)
      out.queueDelayMilliseconds = static_cast<double>(submitted - arrived) / 1'000'000.0;
  }
  for (const PixelFrame& out : frames)
    if (onFrame) onFrame(out);
  if (status < 0) failDecoding(status);
}

void H264Decoder::failDecoding(int status) {
  waitingForKeyframe_ = true;
  keyframeNeeded();
  throw OrvelError::codec(status);
}

void H264Decoder::requestRecovery() {
  waitingForKeyframe_ = true;
  keyframeNeeded();
}

void H264Decoder::reset() {
  session_.reset();
  format_.reset();
  sps_.clear();
  pps_.clear();
  waitingForKeyframe_ = true;
  lastSequence_ = 0;
}

void H264Decoder::keyframeNeeded() {
  if (onKeyframeNeeded) onKeyframeNeeded();
}

}  // namespace orvel
