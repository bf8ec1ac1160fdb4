#include "core/codec/libav_encoder_backend.hpp"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/codec/libav_handles.hpp"
#include "core/codec/nal_units.hpp"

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

// What the properties asked for, gathered until the encoder opens.
struct Settings {
  bool realTime = false;
  bool allowFrameReordering = true;
  int profile = FF_PROFILE_UNKNOWN;
  std::int64_t bitRate = 0;
  int frameRate = 30;
  int keyFrameInterval = 0;  // 0: the encoder's default
  std::optional<std::int64_t> maxFrameDelay;
  bool prioritizeSpeed = false;
  bool lowLatencyRateControl = false;

  bool zeroDelay() const { return realTime || (maxFrameDelay && *maxFrameDelay <= 1); }
};

struct Job {
  std::shared_ptr<const PixelBuffer> buffer;  // null: flush
  bool forceKeyframe = false;
  std::shared_ptr<EncodeContext> context;
};

void releaseHeldBuffer(void* opaque, std::uint8_t*) {
  delete static_cast<std::shared_ptr<const PixelBuffer>*>(opaque);
}

// Shared by a session and its thread, so that a session destroyed on its own thread (its owner
// let go inside an output callback) leaves the thread valid until it returns.
class Worker {
 public:
  Worker(Choice choice, int width, int height, EncoderOutput output)
      : choice_(std::move(choice)), width_(width), height_(height), output_(std::move(output)) {}

  Settings settings;  // owner's queue, before start

  int open();
  void start(std::shared_ptr<Worker> self) {
    thread_ = std::thread([self = std::move(self)] { self->run(); });
  }
  bool started() const { return thread_.joinable(); }
  bool onOwnThread() const { return thread_.get_id() == std::this_thread::get_id(); }

  void submit(Job job) {
    {
      std::lock_guard guard(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  void changeBitRate(std::int64_t bitRate) {
    std::lock_guard guard(mutex_);
    newBitRate_ = bitRate;
  }
  void waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return stopping_ || (jobs_.empty() && !busy_); });
  }
  void stop() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    if (!thread_.joinable()) return;
    if (onOwnThread())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  void run();
  void encode(Job& job);
  void flush();
  void drain();
  libav::Frame makeFrame(const Job& job);
  void applyBitRate(std::int64_t bitRate);
  void deliver(const std::shared_ptr<EncodeContext>& context, std::int32_t status,
               std::uint32_t flags, std::optional<EncodedSample> sample);
  EncodedSample sampleOf(const AVPacket& packet);
  void failPending(int status);

  const Choice choice_;
  const int width_;
  const int height_;
  const EncoderOutput output_;

  // The thread's own once it runs (the owner's before).
  libav::CodecContext codec_;
  libav::Buffer hardwareFrames_;
  libav::Packet packet_{av_packet_alloc()};
  std::int64_t nextPts_ = 0;
  std::map<std::int64_t, std::shared_ptr<EncodeContext>> pending_;  // by pts
  std::vector<Bytes> parameterSets_ = std::vector<Bytes>(2);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<std::int64_t> newBitRate_;

  std::thread thread_;  // owner's queue only
};

int setOption(AVCodecContext* context, const char* name, const char* value) {
  return av_opt_set(context->priv_data, name, value, 0);
}

int Worker::open() {
  codec_.reset();
  hardwareFrames_.reset();
  const AVCodec* codec = avcodec_find_encoder_by_name(choice_.name.c_str());
  if (!codec) return AVERROR_ENCODER_NOT_FOUND;
  libav::CodecContext context(avcodec_alloc_context3(codec));
  if (!context || !packet_) return AVERROR(ENOMEM);
  const Settings& s = settings;
  context->width = width_;
  context->height = height_;
  context->pix_fmt = AV_PIX_FMT_NV12;
  context->time_base = {1, s.frameRate};
  context->framerate = {s.frameRate, 1};
  context->color_range = AVCOL_RANGE_MPEG;
  context->colorspace = AVCOL_SPC_BT709;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_CLOSED_GOP;
  context->profile = s.profile;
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
      if (s.profile == FF_PROFILE_H264_HIGH) setOption(context.get(), "profile", "high");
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
      framesContext->width = width_;
      framesContext->height = height_;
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
  parameterSets_ = std::vector<Bytes>(2);
  for (ByteView unit : NalUnits::splitAnnexB(
           ByteView(context->extradata, static_cast<std::size_t>(context->extradata_size)))) {
    if (NalUnits::unitType(unit) == NalUnits::sequenceParameterSet)
      parameterSets_[0].assign(unit.begin(), unit.end());
    else if (NalUnits::unitType(unit) == NalUnits::pictureParameterSet)
      parameterSets_[1].assign(unit.begin(), unit.end());
  }
  codec_ = std::move(context);
  return 0;
}

void Worker::run() {
  for (;;) {
    Job job;
    std::optional<std::int64_t> bitRate;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      bitRate = std::exchange(newBitRate_, std::nullopt);
    }
    if (bitRate) {
      settings.bitRate = *bitRate;
      if (codec_) applyBitRate(*bitRate);
    }
    if (job.buffer)
      encode(job);
    else
      flush();
    {
      std::lock_guard guard(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
}

void Worker::applyBitRate(std::int64_t bitRate) {
  // libx264 and NVENC compare these with their running configuration before each frame.
  codec_->bit_rate = bitRate;
  if (settings.lowLatencyRateControl) {
    codec_->rc_max_rate = bitRate;
    codec_->rc_buffer_size = static_cast<int>(bitRate / settings.frameRate);
  }
}

libav::Frame Worker::makeFrame(const Job& job) {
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

void Worker::encode(Job& job) {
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
      deliver(context, 0, 0, sampleOf(*packet_));
    }
    av_packet_unref(packet_.get());
  }
}

void Worker::failPending(int status) {
  auto failed = std::exchange(pending_, {});
  for (auto& [pts, context] : failed) deliver(context, status, 0, std::nullopt);
  codec_.reset();
}

EncodedSample Worker::sampleOf(const AVPacket& packet) {
  EncodedSample sample;
  Bytes avcc;
  avcc.reserve(static_cast<std::size_t>(packet.size) + 64);
  for (ByteView unit :
       NalUnits::splitAnnexB(ByteView(packet.data, static_cast<std::size_t>(packet.size)))) {
    switch (NalUnits::unitType(unit)) {
      case NalUnits::sequenceParameterSet:  // in-band sets (some hardware encoders) go out of band
        parameterSets_[0].assign(unit.begin(), unit.end());
        break;
      case NalUnits::pictureParameterSet:
        parameterSets_[1].assign(unit.begin(), unit.end());
        break;
      case NalUnits::accessUnitDelimiter:
        break;
      default:
        NalUnits::appendLengthPrefixed(avcc, unit);
    }
  }
  sample.parameterSets = parameterSets_;
  sample.data = std::move(avcc);
  sample.attachments.push_back(
      {{std::string(notSyncAttachment), EncoderValue((packet.flags & AV_PKT_FLAG_KEY) == 0)}});
  return sample;
}

void Worker::deliver(const std::shared_ptr<EncodeContext>& context, std::int32_t status,
                     std::uint32_t flags, std::optional<EncodedSample> sample) {
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return;
  }
  output_(context, status, flags, std::move(sample));
}

class LibavCompressionSession final : public CompressionSession {
 public:
  LibavCompressionSession(std::shared_ptr<Worker> worker, int width, int height)
      : worker_(std::move(worker)), width_(width), height_(height) {}
  ~LibavCompressionSession() override { invalidate(); }

  std::int32_t setProperty(EncoderPropertyKey key, const EncoderValue& value) override;
  std::int32_t prepareToEncodeFrames() override;
  std::int32_t encodeFrame(std::shared_ptr<const PixelBuffer> buffer,
                           std::chrono::nanoseconds presentationTime, bool forceKeyframe,
                           std::shared_ptr<EncodeContext> context) override;
  std::int32_t completeFrames() override;
  void invalidate() override;

 private:
  std::int32_t setBeforeStart(EncoderPropertyKey key, const EncoderValue& value);

  std::shared_ptr<Worker> worker_;
  const int width_;
  const int height_;
};

std::int32_t LibavCompressionSession::setProperty(EncoderPropertyKey key,
                                                  const EncoderValue& value) {
  if (!worker_) return EncoderStatus::invalidSession;
  if (!worker_->started()) return setBeforeStart(key, value);
  if (key != EncoderPropertyKey::averageBitRate) return EncoderStatus::propertyReadOnly;
  const auto* bitRate = std::get_if<std::int64_t>(&value);
  if (!bitRate || *bitRate <= 0) return EncoderStatus::parameterError;
  worker_->changeBitRate(*bitRate);
  return 0;
}

std::int32_t LibavCompressionSession::setBeforeStart(EncoderPropertyKey key,
                                                     const EncoderValue& value) {
  Settings& s = worker_->settings;
  const bool* flag = std::get_if<bool>(&value);
  const std::int64_t* number = std::get_if<std::int64_t>(&value);
  const std::string* text = std::get_if<std::string>(&value);
  switch (key) {
    case EncoderPropertyKey::realTime:
      if (!flag) return EncoderStatus::parameterError;
      s.realTime = *flag;
      return 0;
    case EncoderPropertyKey::allowFrameReordering:
      if (!flag) return EncoderStatus::parameterError;
      s.allowFrameReordering = *flag;
      return 0;
    case EncoderPropertyKey::profileLevel:
      if (!text || *text != profileLevelHighAuto) return EncoderStatus::parameterError;
      s.profile = FF_PROFILE_H264_HIGH;
      return 0;
    case EncoderPropertyKey::averageBitRate:
      if (!number || *number <= 0 || *number / 1000 > INT32_MAX)
        return EncoderStatus::parameterError;
      s.bitRate = *number;
      return 0;
    case EncoderPropertyKey::expectedFrameRate:
      if (!number || *number < 1 || *number > 1000) return EncoderStatus::parameterError;
      s.frameRate = static_cast<int>(*number);
      return 0;
    case EncoderPropertyKey::maxKeyFrameInterval:
      if (!number || *number < 0 || *number > INT32_MAX) return EncoderStatus::parameterError;
      s.keyFrameInterval = static_cast<int>(*number);
      return 0;
    case EncoderPropertyKey::maxFrameDelayCount:
      if (!number || *number < 0) return EncoderStatus::parameterError;
      s.maxFrameDelay = *number;
      return 0;
    case EncoderPropertyKey::prioritizeEncodingSpeedOverQuality:
      if (!flag) return EncoderStatus::parameterError;
      s.prioritizeSpeed = *flag;
      return 0;
  }
  return EncoderStatus::propertyNotSupported;
}

std::int32_t LibavCompressionSession::prepareToEncodeFrames() {
  if (!worker_) return EncoderStatus::invalidSession;
  if (worker_->started()) return 0;
  if (const int status = worker_->open(); status < 0) return status;
  worker_->start(worker_);
  return 0;
}

std::int32_t LibavCompressionSession::encodeFrame(std::shared_ptr<const PixelBuffer> buffer,
                                                  std::chrono::nanoseconds /*presentationTime*/,
                                                  bool forceKeyframe,
                                                  std::shared_ptr<EncodeContext> context) {
  // Presentation times are not passed on: the rate control works from the expected frame rate,
  // and a frame counter keeps timestamps strictly increasing.
  if (!worker_) return EncoderStatus::invalidSession;
  if (!buffer || buffer->width() != width_ || buffer->height() != height_)
    return EncoderStatus::parameterError;
  if (const std::int32_t status = prepareToEncodeFrames(); status != 0) return status;
  worker_->submit(Job{std::move(buffer), forceKeyframe, std::move(context)});
  return 0;
}

std::int32_t LibavCompressionSession::completeFrames() {
  if (!worker_) return EncoderStatus::invalidSession;
  // On the session's own thread nobody is left to wait for: the owner has let go.
  if (!worker_->started() || worker_->onOwnThread()) return 0;
  worker_->submit(Job{});
  worker_->waitUntilIdle();
  return 0;
}

void LibavCompressionSession::invalidate() {
  if (!worker_) return;
  worker_->stop();
  worker_.reset();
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
  return {0, std::make_unique<LibavCompressionSession>(std::move(worker), width, height)};
}

std::string LibavEncoderBackend::encoderName(bool requireHardware) {
  return choose(requireHardware).name;
}

}  // namespace orvel
