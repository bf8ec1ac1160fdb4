#include "core/codec/encoder_worker.hpp"

#include <climits>
#include <string>
#include <utility>

#include "core/codec/nal_units.hpp"

namespace orvel {

EncoderWorker::EncoderWorker(int width, int height, EncoderOutput output)
    : width_(width), height_(height), output_(std::move(output)) {}

void EncoderWorker::start(std::shared_ptr<EncoderWorker> self) {
  thread_ = std::thread([self = std::move(self)] { self->run(); });
}

void EncoderWorker::submit(EncoderJob job) {
  {
    std::lock_guard guard(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void EncoderWorker::changeBitRate(std::int64_t bitRate) {
  std::lock_guard guard(mutex_);
  newBitRate_ = bitRate;
}

void EncoderWorker::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return stopping_ || (jobs_.empty() && !busy_); });
}

void EncoderWorker::stop() {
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

void EncoderWorker::run() {
  for (;;) {
    EncoderJob job;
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
      applyBitRate();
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

void EncoderWorker::deliver(const std::shared_ptr<EncodeContext>& context, std::int32_t status,
                            std::uint32_t flags, std::optional<EncodedSample> sample) {
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return;
  }
  output_(context, status, flags, std::move(sample));
}

namespace {

class WorkerSession final : public CompressionSession {
 public:
  explicit WorkerSession(std::shared_ptr<EncoderWorker> worker) : worker_(std::move(worker)) {}
  ~WorkerSession() override { invalidate(); }

  std::int32_t setProperty(EncoderPropertyKey key, const EncoderValue& value) override;
  std::int32_t prepareToEncodeFrames() override;
  std::int32_t encodeFrame(std::shared_ptr<const PixelBuffer> buffer,
                           std::chrono::nanoseconds presentationTime, bool forceKeyframe,
                           std::shared_ptr<EncodeContext> context) override;
  std::int32_t completeFrames() override;
  void invalidate() override;
  std::string description() const override { return worker_ ? worker_->description() : ""; }

 private:
  std::int32_t setBeforeStart(EncoderPropertyKey key, const EncoderValue& value);

  std::shared_ptr<EncoderWorker> worker_;
};

std::int32_t WorkerSession::setProperty(EncoderPropertyKey key, const EncoderValue& value) {
  if (!worker_) return EncoderStatus::invalidSession;
  if (!worker_->started()) return setBeforeStart(key, value);
  if (key != EncoderPropertyKey::averageBitRate) return EncoderStatus::propertyReadOnly;
  const auto* bitRate = std::get_if<std::int64_t>(&value);
  if (!bitRate || *bitRate <= 0) return EncoderStatus::parameterError;
  worker_->changeBitRate(*bitRate);
  return 0;
}

std::int32_t WorkerSession::setBeforeStart(EncoderPropertyKey key, const EncoderValue& value) {
  EncoderSettings& s = worker_->settings;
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
      s.highProfile = true;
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

std::int32_t WorkerSession::prepareToEncodeFrames() {
  if (!worker_) return EncoderStatus::invalidSession;
  if (worker_->started()) return 0;
  if (const int status = worker_->open(); status < 0) return status;
  worker_->start(worker_);
  return 0;
}

std::int32_t WorkerSession::encodeFrame(std::shared_ptr<const PixelBuffer> buffer,
                                        std::chrono::nanoseconds /*presentationTime*/,
                                        bool forceKeyframe,
                                        std::shared_ptr<EncodeContext> context) {
  // Presentation times are not passed on: the rate control works from the expected frame rate,
  // and a frame counter keeps timestamps strictly increasing.
  if (!worker_) return EncoderStatus::invalidSession;
  if (!buffer || buffer->width() != worker_->width() || buffer->height() != worker_->height())
    return EncoderStatus::parameterError;
  if (const std::int32_t status = prepareToEncodeFrames(); status != 0) return status;
  worker_->submit(EncoderJob{std::move(buffer), forceKeyframe, std::move(context)});
  return 0;
}

std::int32_t WorkerSession::completeFrames() {
  if (!worker_) return EncoderStatus::invalidSession;
  // On the session's own thread nobody is left to wait for: the owner has let go.
  if (!worker_->started() || worker_->onOwnThread()) return 0;
  worker_->submit(EncoderJob{});
  worker_->waitUntilIdle();
  return 0;
}

void WorkerSession::invalidate() {
  if (!worker_) return;
  worker_->stop();
  worker_.reset();
}

bool keepParameterSet(ByteView unit, std::vector<Bytes>& parameterSets) {
  const int type = NalUnits::unitType(unit);
  if (type != NalUnits::sequenceParameterSet && type != NalUnits::pictureParameterSet) return false;
  parameterSets.resize(2);
  parameterSets[type == NalUnits::sequenceParameterSet ? 0 : 1].assign(unit.begin(), unit.end());
  return true;
}

}  // namespace

std::unique_ptr<CompressionSession> makeWorkerSession(std::shared_ptr<EncoderWorker> worker) {
  return std::make_unique<WorkerSession>(std::move(worker));
}

EncodedSample sampleFromAnnexB(ByteView stream, bool keyframe, std::vector<Bytes>& parameterSets) {
  EncodedSample sample;
  Bytes avcc;
  avcc.reserve(stream.size() + 64);
  for (ByteView unit : NalUnits::splitAnnexB(stream)) {
    if (keepParameterSet(unit, parameterSets)) continue;
    if (NalUnits::unitType(unit) == NalUnits::accessUnitDelimiter) continue;
    NalUnits::appendLengthPrefixed(avcc, unit);
  }
  sample.parameterSets = parameterSets;
  sample.data = std::move(avcc);
  sample.attachments.push_back({{std::string(notSyncAttachment), EncoderValue(!keyframe)}});
  return sample;
}

void takeParameterSets(ByteView stream, std::vector<Bytes>& parameterSets) {
  for (ByteView unit : NalUnits::splitAnnexB(stream)) keepParameterSet(unit, parameterSets);
}

}  // namespace orvel
