#include "core/codec/x264_encoder_backend.hpp"

#include <cstdint>
// x264.h needs the fixed-width types first.
#include <x264.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/changed_macroblocks.hpp"
#include "core/codec/encoder_worker.hpp"
#include "core/codec/frame_qp_control.hpp"
#include "core/codec/libav_encoder_backend.hpp"

namespace orvel {

namespace {

// libx264 reports failures as a negative number of its own; this one stands for any of them.
constexpr std::int32_t x264Failed = -12990;

struct CloseEncoder {
  void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
using Encoder = std::unique_ptr<x264_t, CloseEncoder>;

class Worker final : public EncoderWorker {
 public:
  using EncoderWorker::EncoderWorker;

  int open() override;

 private:
  void encode(EncoderJob& job) override;
  void flush() override;
  void applyBitRate() override;
  void drain(x264_picture_t* input);

  // The thread's own once it runs (the owner's before).
  Encoder encoder_;
  x264_param_t params_{};
  std::optional<FrameQpControl> qpControl_;  // set when frames get quantizers of their own
  std::shared_ptr<const PixelBuffer> previous_;
  FrameChange previousChange_;  // which frame of which capture previous_ is; no rows
  std::uint64_t previousTime_ = 0;
  std::int64_t nextPts_ = 0;
  int sinceKeyframe_ = 0;  // frames out since the last keyframe
  std::vector<std::pair<std::int64_t, std::shared_ptr<EncodeContext>>> pending_;
  std::vector<Bytes> parameterSets_ = std::vector<Bytes>(2);
};

// What libx264 calls to free a picture's macroblock flags.
void freeFlags(void* flags) {
  std::free(flags);
}

// libx264's own ABR at the settings' rate, with a one-frame VBV for low-latency rate control.
void setAbrRate(x264_param_t& p, const EncoderSettings& s) {
  const int kbits = static_cast<int>(std::max<std::int64_t>(s.bitRate / 1000, 1));
  p.rc.i_bitrate = kbits;
  if (s.lowLatencyRateControl) {
    p.rc.i_vbv_max_bitrate = kbits;
    p.rc.i_vbv_buffer_size = std::max(kbits / s.frameRate, 1);
  }
}

int Worker::open() {
  encoder_.reset();
  const EncoderSettings& s = settings;
  x264_param_t p;
  const std::string preset(LibavEncoderBackend::x264Preset);
  if (x264_param_default_preset(&p, preset.c_str(), s.zeroDelay() ? "zerolatency" : nullptr) < 0)
    return EncoderStatus::parameterError;
  p.i_log_level = X264_LOG_NONE;
  p.i_width = width();
  p.i_height = height();
  p.i_csp = X264_CSP_NV12;
  p.i_fps_num = static_cast<std::uint32_t>(s.frameRate);
  p.i_fps_den = 1;
  p.i_timebase_num = 1;
  p.i_timebase_den = static_cast<std::uint32_t>(s.frameRate);
  p.vui.i_colorprim = 1;  // BT.709
  p.vui.i_transfer = 1;
  p.vui.i_colmatrix = 1;
  p.vui.b_fullrange = 0;
  p.i_threads = X264_THREADS_AUTO;
  // Frame threads delay output.
  if (s.zeroDelay()) p.b_sliced_threads = 1;
  if (!s.allowFrameReordering || s.zeroDelay()) p.i_bframe = 0;
  if (s.keyFrameInterval > 0) p.i_keyint_max = s.keyFrameInterval;
  p.b_open_gop = 0;
  p.b_repeat_headers = 0;  // SPS and PPS travel out of band
  p.b_annexb = 1;
  const bool high = s.highProfile && !s.prioritizeSpeed;
  if (high) {
    p.b_cabac = 1;
    p.analyse.b_transform_8x8 = 1;
    p.b_deblocking_filter = 1;
  }
  const bool ownQp = s.lowLatencyRateControl && p.i_bframe == 0;
  if (ownQp) {
    // Constant QP, since libx264's other modes analyse a quarter-size copy of every frame
    // (a fifth of the encoding's time) for a prediction a frame's own quantizer then overrides.
    // libx264 clamps a frame's quantizer to the range its keyframe and B-frame factors span
    // around the constant one, which is the control's whole range at the largest factors; no
    // scene cuts, which would want that analysis too.
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = (FrameQpControl::lowestQp + FrameQpControl::highestQp) / 2;
    p.rc.f_ip_factor = 10;
    p.rc.f_pb_factor = 10;
    p.i_scenecut_threshold = 0;
    // Blocks marked unchanged since the frame before are skipped without analysis.
    p.analyse.b_mb_info = 1;
  } else {
    p.rc.i_rc_method = X264_RC_ABR;
    setAbrRate(p, s);
  }
  if (x264_param_apply_profile(&p, high ? "high" : "baseline") < 0)
    return EncoderStatus::parameterError;
  Encoder encoder(x264_encoder_open(&p));
  if (!encoder) return x264Failed;
  x264_param_t used;
  x264_encoder_parameters(encoder.get(), &used);
  if (ownQp && (used.rc.i_qp_min > FrameQpControl::lowestQp ||
                used.rc.i_qp_max < FrameQpControl::highestQp)) {
    // A libx264 that clamps otherwise: CRF mode takes a frame's quantizer too, at more cost.
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.f_rf_constant = 23;
    p.rc.i_qp_min = FrameQpControl::lowestQp;
    p.rc.i_qp_max = FrameQpControl::highestQp;
    encoder.reset(x264_encoder_open(&p));
    if (!encoder) return x264Failed;
    x264_encoder_parameters(encoder.get(), &used);
  }

  x264_nal_t* units = nullptr;
  int count = 0;
  const int size = x264_encoder_headers(encoder.get(), &units, &count);
  if (size < 0 || count < 1) return x264Failed;
  parameterSets_ = std::vector<Bytes>(2);
  takeParameterSets(ByteView(units[0].p_payload, static_cast<std::size_t>(size)), parameterSets_);

  qpControl_.reset();
  if (ownQp) qpControl_.emplace(s.bitRate, s.frameRate);
  describe("libx264 " + preset + (s.zeroDelay() ? " zerolatency" : "") +
           (high ? ", profile high (cabac, 8x8dct, deblock)" : ", profile baseline") +
           ", threads auto" + (p.b_sliced_threads ? " (slices)" : "") + ", " +
           std::to_string(s.bitRate / 1000) + " kbit/s" +
           (ownQp
                ? " by a quantizer per frame (" +
                      std::string(used.rc.i_rc_method == X264_RC_CQP ? "constant-QP" : "CRF") +
                      " mode, QP " + std::to_string(used.rc.i_qp_min) + ".." +
                      std::to_string(used.rc.i_qp_max) + ", one-frame buffer)"
                : std::string(" ABR") + (s.lowLatencyRateControl ? " with a one-frame VBV" : "")) +
           ", keyframe interval " + std::to_string(p.i_keyint_max) + " (closed), B-frames " +
           std::to_string(p.i_bframe));
  params_ = p;
  previous_.reset();
  pending_.clear();
  encoder_ = std::move(encoder);
  return 0;
}

void Worker::applyBitRate() {
  if (!encoder_) return;
  if (qpControl_) {
    qpControl_->setBitRate(settings.bitRate);
    return;
  }
  setAbrRate(params_, settings);
  x264_encoder_reconfig(encoder_.get(), &params_);
}

void Worker::encode(EncoderJob& job) {
  if (!encoder_) {
    if (const int status = open(); status < 0) {
      deliver(job.context, status, 0, std::nullopt);
      return;
    }
  }
  const PixelBuffer& buffer = *job.buffer;
  x264_picture_t input;
  x264_picture_init(&input);
  input.img.i_csp = X264_CSP_NV12;
  input.img.i_plane = 2;
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane) {
    // libx264 copies the picture into its own frame before it returns.
    input.img.plane[plane] = const_cast<std::uint8_t*>(buffer.plane(plane));
    input.img.i_stride[plane] = buffer.stride(plane);
  }
  input.i_pts = nextPts_++;
  input.i_type = job.forceKeyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
  if (qpControl_) {
    const bool keyframe = job.forceKeyframe || !previous_ ||
                          (params_.i_keyint_max > 0 && sinceKeyframe_ + 1 >= params_.i_keyint_max);
    const int total = macroblocksOf(buffer);
    int changed = total;
    // libx264 frees the flags once it has encoded the picture, which may be after this returns.
    auto* flags = previous_ && !keyframe
                      ? static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)))
                      : nullptr;
    if (flags) {
      static_assert(X264_MBINFO_CONSTANT == 1, "flags are written as 0 or 1");
      // Where the capture says which rows changed since the frame encoded last, only those
      // are compared.
      const auto* rows = job.context ? job.context->change.rowsSince(previousChange_) : nullptr;
      changed = constantMacroblocks(buffer, *previous_,
                                    std::span(flags, static_cast<std::size_t>(total)), rows);
      input.prop.mb_info = flags;
      input.prop.mb_info_free = freeFlags;
    }
    // Frames come no faster than the frame rate; a pause lets the buffer drain.
    const std::uint64_t now = job.context ? job.context->submitted : 0;
    const double seconds =
        std::max(1.0 / settings.frameRate,
                 now > previousTime_ ? static_cast<double>(now - previousTime_) / 1e9 : 0.0);
    previousTime_ = now;
    input.i_qpplus1 = qpControl_->choose(keyframe, changed, total, seconds) + 1;
    previous_ = job.buffer;
    previousChange_ = {};
    if (job.context) {
      previousChange_.stream = job.context->change.stream;
      previousChange_.frame = job.context->change.frame;
    }
  }
  pending_.emplace_back(input.i_pts, job.context);
  // The picture goes back to its owner before the output, unless it is the next one's reference.
  job.buffer.reset();
  drain(&input);
}

void Worker::flush() {
  // Only an encoder that holds frames back (B-frames) has anything to flush; it reopens after.
  if (!encoder_ || pending_.empty()) return;
  while (encoder_ && x264_encoder_delayed_frames(encoder_.get()) > 0) drain(nullptr);
  for (auto& [pts, context] : std::exchange(pending_, {}))
    deliver(context, 0, frameDroppedFlag, std::nullopt);
  encoder_.reset();
}

// Encodes input (nothing: what is held back) and delivers every output that comes.
void Worker::drain(x264_picture_t* input) {
  x264_nal_t* units = nullptr;
  int count = 0;
  x264_picture_t output;
  const int size = x264_encoder_encode(encoder_.get(), &units, &count, input, &output);
  if (size < 0) {
    auto failed = std::exchange(pending_, {});
    for (auto& [pts, context] : failed) deliver(context, x264Failed, 0, std::nullopt);
    encoder_.reset();
    return;
  }
  if (size == 0 && count == 0) return;  // held back for reordering
  if (qpControl_) qpControl_->encoded(static_cast<std::int64_t>(size) * 8);
  sinceKeyframe_ = output.b_keyframe ? 0 : sinceKeyframe_ + 1;
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->first != output.i_pts) continue;
    auto context = std::move(it->second);
    pending_.erase(it);
    deliver(context, 0, 0,
            sampleFromAnnexB(ByteView(units[0].p_payload, static_cast<std::size_t>(size)),
                             output.b_keyframe != 0, parameterSets_));
    return;
  }
}

}  // namespace

EncoderBackend::Created X264EncoderBackend::createSession(int width, int height,
                                                          const EncoderSpecification& specification,
                                                          EncoderOutput output) {
  if (width < 1 || height < 1 || !output) return {EncoderStatus::parameterError, nullptr};
  auto worker = std::make_shared<Worker>(width, height, std::move(output));
  worker->settings.lowLatencyRateControl = specification.enableLowLatencyRateControl;
  return {0, makeWorkerSession(std::move(worker))};
}

}  // namespace orvel
