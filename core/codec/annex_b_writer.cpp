#include "core/codec/annex_b_writer.hpp"

#include <cstring>

extern "C" {
#include <libavcodec/bsf.h>
}

#include "core/codec/libav_handles.hpp"
#include "core/codec/nal_units.hpp"
#include "core/protocol/orvel_error.hpp"

namespace orvel {

struct AnnexBWriter::Filter {
  struct Free {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
  };
  std::unique_ptr<AVBSFContext, Free> context;
};

AnnexBWriter::AnnexBWriter() = default;
AnnexBWriter::~AnnexBWriter() = default;

Bytes AnnexBWriter::write(const VideoPacket& packet) {
  if (!filter_ || packet.sps != sps_ || packet.pps != pps_) {
    filter_.reset();
    const Bytes configuration = NalUnits::avcDecoderConfiguration(packet.sps, packet.pps);
    if (configuration.empty()) throw OrvelError::codec(AVERROR_INVALIDDATA);
    const AVBitStreamFilter* kind = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext* context = nullptr;
    if (!kind || av_bsf_alloc(kind, &context) < 0) throw OrvelError::codec(AVERROR(ENOMEM));
    auto filter = std::make_unique<Filter>();
    filter->context.reset(context);
    context->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
    context->par_in->codec_id = AV_CODEC_ID_H264;
    context->par_in->extradata =
        static_cast<std::uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->par_in->extradata) throw OrvelError::codec(AVERROR(ENOMEM));
    std::memcpy(context->par_in->extradata, configuration.data(), configuration.size());
    context->par_in->extradata_size = static_cast<int>(configuration.size());
    if (const int status = av_bsf_init(context); status < 0) throw OrvelError::codec(status);
    filter_ = std::move(filter);
    sps_ = packet.sps;
    pps_ = packet.pps;
  }

  libav::Packet in(av_packet_alloc());
  if (!in || packet.avcc.size() > static_cast<std::size_t>(INT32_MAX / 2) ||
      av_new_packet(in.get(), static_cast<int>(packet.avcc.size())) < 0)
    throw OrvelError::codec(AVERROR(ENOMEM));
  std::memcpy(in->data, packet.avcc.data(), packet.avcc.size());
  if (packet.isKeyframe) in->flags |= AV_PKT_FLAG_KEY;
  AVBSFContext* context = filter_->context.get();
  if (const int status = av_bsf_send_packet(context, in.get()); status < 0)
    throw OrvelError::codec(status);
  Bytes out;
  while (av_bsf_receive_packet(context, in.get()) == 0) {
    out.insert(out.end(), in->data, in->data + in->size);
    av_packet_unref(in.get());
  }
  return out;
}

}  // namespace orvel
