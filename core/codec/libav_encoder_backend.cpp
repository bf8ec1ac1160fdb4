#include "core/codec/libav_encoder_backend.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/codec/encoder_worker.hpp"
#include "core/codec/libav_handles.hpp"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace orvel {

namespace {

enum class Kind { x264, nvenc, vaapi };

struct Choice {
  Kind kind = Kind::x264;
  std::string name = "libx264";
  std::string device;  // VAAPI render node
};

// Opening a tiny session is the only sure test for NVENC; it needs the NVIDIA driver's device.
bool nvencOpens() {
  if (!std::filesystem::exists("/dev/nvidiactl")) return false;
  const AVCodec* codec = avcodec_find_encoder_by_name("h264_nvenc");
  if (!codec) return false;
  libav::CodecContext context(avcodec_alloc_context3(codec));
  if (!context) return false;
  context->width = 256;
  context->height = 256;
  context->pix_fmt = AV_PIX_FMT_NV12;
  context->time_base = {1, 30};
  return avcodec_open2(context.get(), codec, nullptr) == 0;
}

std::optional<std::string> vaapiRenderNode() {
  if (!avcodec_find_encoder_by_name("h264_vaapi")) return std::nullopt;
  for (int minor = 128; minor < 136; ++minor) {
    const std::string path = "/dev/dri/renderD" + std::to_string(minor);
    if (!std::filesystem::exists(path)) continue;
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, path.c_str(), nullptr, 0) == 0) {
      av_buffer_unref(&device);
      return path;
    }
  }
  return std::nullopt;
}

const Choice& hardwareChoice() {
  static const Choice choice = [] {
    libav::quietLogging();
    if (nvencOpens()) return Choice{Kind::nvenc, "h264_nvenc", {}};
    if (auto node = vaapiRenderNode()) return Choice{Kind::vaapi, "h264_vaapi", *node};
    return Choice{};
  }();
  return choice;
}

Choice choose(bool requireHardware) {
  return requireHardware ? hardwareChoice() : Choice{};
}

void releaseHeldBuffer(void* opaque, std::uint8_t*) {
  delete static_cast<std::shared_ptr<const PixelBuffer>*>(opaque);
}

class Worker final : public EncoderWorker {
 public:
  Worker(Choice choice, int width, int height, EncoderOutput output)
      : EncoderWorker(width, height, std::move(output)), choice_(std::move(choice)) {}

  int open() override;

 private:
  void encode(EncoderJob& job) override;
  void flush() override;
  void applyBitRate() override;
  void drain();
  libav::Frame makeFrame(const EncoderJob& job);
  void failPending(int status);

  const Choice choice_;

  // The thread's own once it runs (the owner's before).
  libav::CodecContext codec_;
  libav::Buffer hardwareFrames_;
  libav::Packet packet_{av_packet_alloc()};
  std::int64_t nextPts_ = 0;
  std::map<std::int64_t, std::shared_ptr<EncodeContext>> pending_;  // by pts
  std::vector<Bytes> parameterSets_ = std::vector<Bytes>(2);
};

int setOption(AVCodecContext* context, const char* name, const char* value) {
  return av_opt_set(context->priv_data, name, value, 0);
}

// The opened encoder's settings as libavcodec holds them, so a benchmark can say what ran.
std::string describeOpened(const std::string& name, AVCodecContext& context) {
  std::string text = name;
  for (const char* option : {"preset", "tune", "x264-params", "rc"}) {
    std::uint8_t* value = nullptr;
    if (av_opt_get(context.priv_data, option, 0, &value) >= 0 && value && *value)
      text += std::string(" ") + option + " " + reinterpret_cast<const char*>(value);
    av_free(value);
  }
  text += context.profile == FF_PROFILE_H264_HIGH ? ", profile high" : ", profile default";
  text += ", threads " +
          (context.thread_count > 0 ? std::to_string(context.thread_count) : std::string("auto"));
  if (context.thread_type == FF_THREAD_SLICE) text += " (slices)";
  text += ", " + std::to_string(context.bit_rate / 1000) + " kbit/s";
  if (context.rc_max_rate > 0)
    text += " (max " + std::to_string(context.rc_max_rate / 1000) + " kbit/s, buffer " +
            std::to_string(context.rc_buffer_size / 1000) + " kbit)";
  text += ", keyframe interval " + std::to_string(context.gop_size);
  if (context.flags & AV_CODEC_FLAG_CLOSED_GOP) text += " (closed)";
  text += ", B-frames " + std::to_string(context.max_b_frames);
  return text;
}

int Worker::open() {
  codec_.reset();
  hardwareFrames_.reset();
  const AVCodec* codec = avcodec_find_encoder_by_name(choice_.name.c_str());
  if (!codec) return AVERROR_ENCODER_NOT_FOUND;
  libav::CodecContext context(avcodec_alloc_context3(codec));
  if (!context || !packet_) return AVERROR(ENOMEM);
  const EncoderSettings& s = settings;
  context->width = width();
  context->height = height();
  context->pix_fmt = AV_PIX_FMT_NV12;
  context->time_base = {1, s.frameRate};
  context->framerate = {s.frameRate, 1};
  context->color_range = AVCOL_RANGE_MPEG;
  context->colorspace = AVCOL_SPC_BT709;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_CLOSED_GOP;
  context->profile = s.highProfile ? FF_PROFILE_H264_HIGH : FF_PROFILE_UNKNOWN;
  if (s.keyFrameInterval > 0) context->gop_size = s.keyFrameInterval;
  if (!s.allowFrameReordering || s.zeroDelay()) context->max_b_frames = 0;
  context->bit_rate = s.bitRate;
  if (s.lowLatencyRateControl) {
    context->rc_max_rate = s.bitRate;
    context->rc_buffer_size = static_cast<int>(s.bitRate / s.frameRate);
  }
  context->thread_count = 0;  // as many as the machine has

  int status = 0;
  switch (choice_.kind) {
    case Kind::x264: {
      const std::string preset(LibavEncoderBackend::x264Preset);
      if ((status = setOption(context.get(), "preset", preset.c_str())) < 0) return status;
      if (!s.prioritizeSpeed) {
        const std::string tools(LibavEncoderBackend::x264HighProfileTools);
        if ((status = setOption(context.get(), "x264-params", tools.c_str())) < 0) return status;
      }
      if ((status = setOption(context.get(), "forced-idr", "1")) < 0) return status;
      if (s.zeroDelay()) {
        if ((status = setOption(context.get(), "tune", "zerolatency")) < 0) return status;
        // libx264 picks frame threads unless told otherwise, and they delay output.
        context->thread_type = FF_THREAD_SLICE;
      }
      break;
    }
    case Kind::nvenc:
      setOption(context.get(), "preset", s.prioritizeSpeed ? "p1" : "p4");
      setOption(context.get(), "tune", s.prioritizeSpeed ? "ull" : "ll");
      setOption(context.get(), "rc", s.lowLatencyRateControl ? "cbr" : "vbr");
      setOption(context.get(), "forced-idr", "1");
      if (s.highProfile) setOption(context.get(), "profile", "high");
      if (s.zeroDelay()) {
        setOption(context.get(), "zerolatency", "1");
        setOption(context.get(), "delay", "0");
      } else if (s.maxFrameDelay) {
        av_opt_set_int(context->priv_data, "delay", *s.maxFrameDelay, 0);
      }
      break;
    case Kind::vaapi: {
      AVBufferRef* device = nullptr;
      if ((status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, choice_.device.c_str(),
                                           nullptr, 0)) < 0)
        return status;
      libav::Buffer deviceRef(device);
      libav::Buffer frames(av_hwframe_ctx_alloc(device));
      if (!frames) return AVERROR(ENOMEM);
      auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
      framesContext->format = AV_PIX_FMT_VAAPI;
      framesContext->sw_format = AV_PIX_FMT_NV12;
      framesContext->width = width();
      framesContext->height = height();
      framesContext->initial_pool_size = 4;
      if ((status = av_hwframe_ctx_init(frames.get())) < 0) return status;
      context->pix_fmt = AV_PIX_FMT_VAAPI;
      context->hw_frames_ctx = av_buffer_ref(frames.get());
      if (s.zeroDelay()) setOption(context.get(), "async_depth", "1");
      hardwareFrames_ = std::move(frames);
      break;
    }
  }

  if ((status = avcodec_open2(context.get(), codec, nullptr)) < 0) return status;
  describe(describeOpened(choice_.name, *context));
  parameterSets_ = std::vector<Bytes>(2);
  takeParameterSets(ByteView(context->extradata, static_cast<std::size_t>(context->extradata_size)),
                    parameterSets_);
  codec_ = std::move(context);
  return 0;
}

void Worker::applyBitRate() {
  if (!codec_) return;
  // libx264 and NVENC compare these with their running configuration before each frame.
  const std::int64_t bitRate = settings.bitRate;
  codec_->bit_rate = bitRate;
  if (settings.lowLatencyRateControl) {
    codec_->rc_max_rate = bitRate;
    codec_->rc_buffer_size = static_cast<int>(bitRate / settings.frameRate);
  }
}

libav::Frame Worker::makeFrame(const EncoderJob& job) {
  const PixelBuffer& buffer = *job.buffer;
  libav::Frame frame(av_frame_alloc());
  if (!frame) return nullptr;
  // The frame borrows the picture: libavcodec keeps a reference instead of copying it.
  auto* held = new std::shared_ptr<const PixelBuffer>(job.buffer);
  const std::size_t size =
      static_cast<std::size_t>(buffer.stride(0)) * (buffer.rows(0) + buffer.rows(1));
  frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(buffer.plane(0)), size,
                                   releaseHeldBuffer, held, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) {
    delete held;
    return nullptr;
  }
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane) {
    frame->data[plane] = const_cast<std::uint8_t*>(buffer.plane(plane));
    frame->linesize[plane] = buffer.stride(plane);
  }
  frame->format = AV_PIX_FMT_NV12;
  frame->width = buffer.width();
  frame->height = buffer.height();
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_primaries = AVCOL_PRI_BT709;
  frame->color_trc = AVCOL_TRC_BT709;
  if (!hardwareFrames_) return frame;

  libav::Frame uploaded(av_frame_alloc());
  if (!uploaded || av_hwframe_get_buffer(hardwareFrames_.get(), uploaded.get(), 0) < 0 ||
      av_hwframe_transfer_data(uploaded.get(), frame.get(), 0) < 0)
    return nullptr;
  return uploaded;
}

void Worker::encode(EncoderJob& job) {
  if (!codec_) {
    if (const int status = open(); status < 0) {
      deliver(job.context, status, 0, std::nullopt);
      return;
    }
  }
  libav::Frame frame = makeFrame(job);
  if (!frame) {
    deliver(job.context, AVERROR(ENOMEM), 0, std::nullopt);
    return;
  }
  const std::int64_t pts = nextPts_++;
  frame->pts = pts;
  frame->pict_type = job.forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  pending_.emplace(pts, job.context);
  const int status = avcodec_send_frame(codec_.get(), frame.get());
  // The encoder has taken what it needs: the picture goes back to its owner before the output.
  frame.reset();
  job.buffer.reset();
  if (status < 0) {
    pending_.erase(pts);
    deliver(job.context, status, 0, std::nullopt);
    return;
  }
  drain();
}

void Worker::flush() {
  // Only an encoder that holds frames back has anything to flush; afterwards it must reopen.
  if (!codec_ || pending_.empty()) return;
  avcodec_send_frame(codec_.get(), nullptr);
  drain();
  auto dropped = std::exchange(pending_, {});
  for (auto& [pts, context] : dropped) deliver(context, 0, frameDroppedFlag, std::nullopt);
  codec_.reset();
}

void Worker::drain() {
  for (;;) {
    const int status = avcodec_receive_packet(codec_.get(), packet_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0) {
      failPending(status);
      return;
    }
    const auto it = pending_.find(packet_->pts);
    if (it != pending_.end()) {
      auto context = std::move(it->second);
      pending_.erase(it);
      deliver(context, 0, 0,
              sampleFromAnnexB(ByteView(packet_->data, static_cast<std::size_t>(packet_->size)),
                               (packet_->flags & AV_PKT_FLAG_KEY) != 0, parameterSets_));
    }
    av_packet_unref(packet_.get());
  }
}

void Worker::failPending(int status) {
  auto failed = std::exchange(pending_, {});
  for (auto& [pts, context] : failed) deliver(context, status, 0, std::nullopt);
  codec_.reset();
}

}  // namespace

EncoderBackend::Created LibavEncoderBackend::createSession(
    int width, int height, const EncoderSpecification& specification, EncoderOutput output) {
  libav::quietLogging();
  if (width < 1 || height < 1 || !output) return {EncoderStatus::parameterError, nullptr};
  auto worker =
      std::make_shared<Worker>(choose(specification.requireHardwareAcceleratedVideoEncoder), width,
                               height, std::move(output));
  worker->settings.lowLatencyRateControl = specification.enableLowLatencyRateControl;
  return {0, makeWorkerSession(std::move(worker))};
}

std::string LibavEncoderBackend::encoderName(bool requireHardware) {
  return choose(requireHardware).name;
}

}  // namespace orvel
