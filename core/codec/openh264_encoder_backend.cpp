#include "core/codec/openh264_encoder_backend.hpp"

#include <libyuv/convert.h>
#include <wels/codec_api.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/codec/encoder_worker.hpp"

namespace orvel {

namespace {

constexpr int minQp = 12;
constexpr int maxQp = 42;

struct DestroyEncoder {
  void operator()(ISVCEncoder* encoder) const {
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
  }
};
using Encoder = std::unique_ptr<ISVCEncoder, DestroyEncoder>;

class Worker final : public EncoderWorker {
 public:
  using EncoderWorker::EncoderWorker;

  int open() override;

 private:
  void encode(EncoderJob& job) override;
  void flush() override {}  // nothing is held back
  void applyBitRate() override;
  int setBitRate(ENCODER_OPTION option, std::int64_t bitRate);

  // The thread's own once it runs (the owner's before).
  Encoder encoder_;
  std::vector<std::uint8_t> i420_;
  std::int64_t frames_ = 0;
  std::vector<Bytes> parameterSets_ = std::vector<Bytes>(2);
};

Bytes layersOf(const SFrameBSInfo& info) {
  Bytes stream;
  for (int layer = 0; layer < info.iLayerNum; ++layer) {
    const SLayerBSInfo& l = info.sLayerInfo[layer];
    std::size_t size = 0;
    for (int nal = 0; nal < l.iNalCount; ++nal)
      size += static_cast<std::size_t>(l.pNalLengthInByte[nal]);
    stream.insert(stream.end(), l.pBsBuf, l.pBsBuf + size);
  }
  return stream;
}

int Worker::open() {
  encoder_.reset();
  ISVCEncoder* created = nullptr;
  if (WelsCreateSVCEncoder(&created) != 0 || !created) return -cmMallocMemeError;
  Encoder encoder(created);
  int quiet = WELS_LOG_QUIET;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

  const EncoderSettings& s = settings;
  SEncParamExt p{};
  encoder->GetDefaultParams(&p);
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = width();
  p.iPicHeight = height();
  p.iRCMode = RC_BITRATE_MODE;
  p.iTargetBitrate = static_cast<int>(s.bitRate);
  p.iMaxBitrate = s.lowLatencyRateControl ? p.iTargetBitrate : UNSPECIFIED_BIT_RATE;
  p.bEnableFrameSkip = s.lowLatencyRateControl;
  // Left unset, screen content keeps to QP 26..35: a high bit rate buys nothing and a low one
  // skips frames long before the picture gets coarse.
  p.iMinQp = minQp;
  p.iMaxQp = maxQp;
  p.fMaxFrameRate = static_cast<float>(s.frameRate);
  p.uiIntraPeriod = static_cast<unsigned>(s.keyFrameInterval);
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.bEnableBackgroundDetection = true;
  p.bEnableSceneChangeDetect = true;
  p.bEnableAdaptiveQuant = true;
  p.iComplexityMode = s.prioritizeSpeed ? LOW_COMPLEXITY : MEDIUM_COMPLEXITY;
  const bool high = s.highProfile && !s.prioritizeSpeed;
  p.iEntropyCodingModeFlag = high ? 1 : 0;
  p.iMultipleThreadIdc = 0;  // one slice thread per core
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = width();
  layer.iVideoHeight = height();
  layer.fFrameRate = p.fMaxFrameRate;
  layer.iSpatialBitrate = p.iTargetBitrate;
  layer.iMaxSpatialBitrate = p.iMaxBitrate;
  layer.uiProfileIdc = high ? PRO_HIGH : PRO_BASELINE;
  layer.uiLevelIdc = LEVEL_UNKNOWN;
  layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  layer.sSliceArgument.uiSliceNum = 0;  // as many as threads
  layer.bVideoSignalTypePresent = true;
  layer.uiVideoFormat = VF_UNDEF;
  layer.bFullRange = false;
  layer.bColorDescriptionPresent = true;
  layer.uiColorPrimaries = CP_BT709;
  layer.uiTransferCharacteristics = TRC_BT709;
  layer.uiColorMatrix = CM_BT709;
  if (const int status = encoder->InitializeExt(&p); status != cmResultSuccess) return -status;
  int format = videoFormatI420;
  encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);

  SFrameBSInfo info{};
  if (const int status = encoder->EncodeParameterSets(&info); status != cmResultSuccess)
    return -status;
  parameterSets_ = std::vector<Bytes>(2);
  takeParameterSets(layersOf(info), parameterSets_);
  describe("OpenH264 screen content real time, " +
           std::string(high ? "profile high" : "profile baseline") + ", complexity " +
           (s.prioritizeSpeed ? "low" : "medium") + ", threads auto (slices), " +
           std::to_string(p.iTargetBitrate / 1000) + " kbit/s" +
           (s.lowLatencyRateControl
                ? " (max " + std::to_string(p.iMaxBitrate / 1000) + " kbit/s, frame skipping)"
                : std::string()) +
           ", keyframe interval " + std::to_string(p.uiIntraPeriod) + ", QP " +
           std::to_string(p.iMinQp) + ".." + std::to_string(p.iMaxQp));
  i420_.resize(static_cast<std::size_t>(width()) * height() +
               2 * static_cast<std::size_t>((width() + 1) / 2) * ((height() + 1) / 2));
  encoder_ = std::move(encoder);
  return 0;
}

int Worker::setBitRate(ENCODER_OPTION option, std::int64_t bitRate) {
  SBitrateInfo info{SPATIAL_LAYER_ALL, static_cast<int>(bitRate)};
  return encoder_->SetOption(option, &info);
}

void Worker::applyBitRate() {
  if (!encoder_) return;
  const std::int64_t rate = settings.bitRate;
  if (!settings.lowLatencyRateControl) {
    setBitRate(ENCODER_OPTION_BITRATE, rate);
    return;
  }
  // The target may not pass the maximum in between.
  SBitrateInfo current{SPATIAL_LAYER_ALL, 0};
  encoder_->GetOption(ENCODER_OPTION_BITRATE, &current);
  if (rate > current.iBitrate) {
    setBitRate(ENCODER_OPTION_MAX_BITRATE, rate);
    setBitRate(ENCODER_OPTION_BITRATE, rate);
  } else {
    setBitRate(ENCODER_OPTION_BITRATE, rate);
    setBitRate(ENCODER_OPTION_MAX_BITRATE, rate);
  }
}

void Worker::encode(EncoderJob& job) {
  if (!encoder_) {
    if (const int status = open(); status < 0) {
      deliver(job.context, status, 0, std::nullopt);
      return;
    }
  }
  const PixelBuffer& buffer = *job.buffer;
  const int chromaWidth = (width() + 1) / 2;
  const int chromaHeight = (height() + 1) / 2;
  SSourcePicture picture{};
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = width();
  picture.iPicHeight = height();
  picture.iStride[0] = width();
  picture.iStride[1] = picture.iStride[2] = chromaWidth;
  picture.pData[0] = i420_.data();
  picture.pData[1] = picture.pData[0] + static_cast<std::size_t>(width()) * height();
  picture.pData[2] = picture.pData[1] + static_cast<std::size_t>(chromaWidth) * chromaHeight;
  libyuv::NV12ToI420(buffer.plane(0), buffer.stride(0), buffer.plane(1), buffer.stride(1),
                     picture.pData[0], picture.iStride[0], picture.pData[1], picture.iStride[1],
                     picture.pData[2], picture.iStride[2], width(), height());
  // The picture goes back to its owner before the output.
  job.buffer.reset();
  // Timestamps in milliseconds from a frame counter, which the rate control reads.
  picture.uiTimeStamp = frames_++ * 1000 / settings.frameRate;
  if (job.forceKeyframe) encoder_->ForceIntraFrame(true);

  SFrameBSInfo info{};
  if (const int status = encoder_->EncodeFrame(&picture, &info); status != cmResultSuccess) {
    encoder_.reset();
    deliver(job.context, -status, 0, std::nullopt);
    return;
  }
  if (info.eFrameType == videoFrameTypeSkip) {
    deliver(job.context, 0, frameDroppedFlag, std::nullopt);
    return;
  }
  const Bytes stream = layersOf(info);
  deliver(job.context, 0, 0,
          sampleFromAnnexB(stream, info.eFrameType == videoFrameTypeIDR, parameterSets_));
}

}  // namespace

EncoderBackend::Created OpenH264EncoderBackend::createSession(
    int width, int height, const EncoderSpecification& specification, EncoderOutput output) {
  if (width < 1 || height < 1 || !output) return {EncoderStatus::parameterError, nullptr};
  auto worker = std::make_shared<Worker>(width, height, std::move(output));
  worker->settings.lowLatencyRateControl = specification.enableLowLatencyRateControl;
  return {0, makeWorkerSession(std::move(worker))};
}

}  // namespace orvel
