#pragma once
// A compression session that the test scripts: it records what the encoder asks of it, answers
// with the statuses the test chose, and delivers outputs only when the test says so, on the
// test's own thread.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/codec/encoder_backend.hpp"

namespace orvel {

class FakeEncoderBackend : public EncoderBackend,
                           public std::enable_shared_from_this<FakeEncoderBackend> {
 public:
  struct Submitted {
    bool forceKeyframe = false;
    std::shared_ptr<EncodeContext> context;
    std::chrono::nanoseconds presentationTime{0};
  };

  // Script.
  std::int32_t createStatus = 0;
  bool createWithoutSession = false;
  std::map<EncoderPropertyKey, std::int32_t> refusedProperties;
  std::int32_t prepareStatus = 0;
  std::int32_t encodeStatus = 0;

  // Record.
  std::optional<EncoderSpecification> specification;
  std::vector<std::pair<EncoderPropertyKey, EncoderValue>> properties;
  std::vector<Submitted> submitted;
  std::deque<std::shared_ptr<EncodeContext>> awaitingOutput;
  std::vector<std::string> calls;  // "prepare", "complete", "invalidate"
  EncoderOutput output;

  Created createSession(int, int, const EncoderSpecification& spec, EncoderOutput out) override {
    specification = spec;
    output = std::move(out);
    if (createWithoutSession) return {createStatus, nullptr};
    return {createStatus, std::make_unique<Session>(shared_from_this())};
  }

  // The output of the oldest frame still inside the session.
  void deliver(std::int32_t status, std::uint32_t flags, std::optional<EncodedSample> sample) {
    auto context = awaitingOutput.front();
    awaitingOutput.pop_front();
    output(std::move(context), status, flags, std::move(sample));
  }
  void deliverPacket(bool keyframe = true) { deliver(0, 0, sample(keyframe)); }

  static EncodedSample sample(bool keyframe) {
    EncodedSample s;
    s.parameterSets = std::vector<Bytes>{{0x67, 0x64, 0x00, 0x1F}, {0x68, 0xEE}};
    s.data = Bytes{0, 0, 0, 2, 0x65, 0x88};
    s.attachments.push_back({{std::string(notSyncAttachment), EncoderValue(!keyframe)}});
    return s;
  }

  std::optional<EncoderValue> lastValueOf(EncoderPropertyKey key) const {
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
      if (it->first == key) return it->second;
    return std::nullopt;
  }

 private:
  class Session : public CompressionSession {
   public:
    explicit Session(std::shared_ptr<FakeEncoderBackend> backend) : backend_(std::move(backend)) {}
    std::int32_t setProperty(EncoderPropertyKey key, const EncoderValue& value) override {
      backend_->properties.emplace_back(key, value);
      const auto it = backend_->refusedProperties.find(key);
      return it == backend_->refusedProperties.end() ? 0 : it->second;
    }
    std::int32_t prepareToEncodeFrames() override {
      backend_->calls.push_back("prepare");
      return backend_->prepareStatus;
    }
    std::int32_t encodeFrame(std::shared_ptr<const PixelBuffer>,
                             std::chrono::nanoseconds presentationTime, bool forceKeyframe,
                             std::shared_ptr<EncodeContext> context) override {
      backend_->submitted.push_back({forceKeyframe, context, presentationTime});
      if (backend_->encodeStatus == 0) backend_->awaitingOutput.push_back(std::move(context));
      return backend_->encodeStatus;
    }
    std::int32_t completeFrames() override {
      backend_->calls.push_back("complete");
      return 0;
    }
    void invalidate() override { backend_->calls.push_back("invalidate"); }

   private:
    std::shared_ptr<FakeEncoderBackend> backend_;
  };
};

}  // namespace orvel
