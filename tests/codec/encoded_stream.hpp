#pragma once
// Drives the real encoder one frame at a time: hands a frame over, waits for its output on the
// encoder's thread and keeps the packets.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/h264_encoder.hpp"
#include "tests/support/test_pattern.hpp"

namespace orvel {

class EncodedStream {
 public:
  // Without a backend, the one H264Encoder::create picks.
  explicit EncodedStream(const H264EncoderParameters& parameters,
                         std::shared_ptr<EncoderBackend> backend = nullptr)
      : encoder(backend ? H264Encoder::create(parameters, std::move(backend), SystemClock::shared())
                        : H264Encoder::create(parameters)) {
    encoder->onPacket = [this](VideoPacket packet, double) {
      std::lock_guard guard(mutex_);
      packets_.push_back(std::move(packet));
      callbackThread_ = std::this_thread::get_id();
      ++outputs_;
      done_.notify_all();
    };
    encoder->onFrameDropped = [this] {
      std::lock_guard guard(mutex_);
      ++drops_;
      ++outputs_;
      done_.notify_all();
    };
    encoder->onError = [this](const std::string& message) {
      std::lock_guard guard(mutex_);
      errors_.push_back(message);
      ++outputs_;
      done_.notify_all();
    };
  }

  ~EncodedStream() { encoder->invalidate(); }
  EncodedStream(const EncodedStream&) = delete;
  EncodedStream& operator=(const EncodedStream&) = delete;

  // False when the encoder refused the frame or gave no output within ten seconds.
  bool encode(std::shared_ptr<const PixelBuffer> picture, std::uint64_t captureTime,
              FrameChange change = {}) {
    std::unique_lock lock(mutex_);
    const int expected = outputs_ + 1;
    lock.unlock();
    if (!encoder->encode(std::move(picture), std::chrono::nanoseconds(captureTime), captureTime,
                         std::move(change)))
      return false;
    lock.lock();
    return done_.wait_for(lock, std::chrono::seconds(10), [&] { return outputs_ >= expected; });
  }

  // Renders frames first..last-1 of the pattern, each through encode.
  bool encodePattern(const TestPattern& pattern, int width, int height, int first, int last) {
    for (int i = first; i < last; ++i) {
      auto picture = std::make_shared<PixelBuffer>(width, height);
      pattern.render(i, *picture);
      if (!encode(picture, 1'000'000'000ULL + static_cast<std::uint64_t>(i) * 16'666'667ULL))
        return false;
    }
    return true;
  }

  int drops() {
    std::lock_guard guard(mutex_);
    return drops_;
  }
  std::vector<VideoPacket> packets() {
    std::lock_guard guard(mutex_);
    return packets_;
  }
  std::vector<std::string> errors() {
    std::lock_guard guard(mutex_);
    return errors_;
  }
  std::thread::id callbackThread() {
    std::lock_guard guard(mutex_);
    return callbackThread_;
  }

  std::shared_ptr<H264Encoder> encoder;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int outputs_ = 0;
  int drops_ = 0;
  std::vector<VideoPacket> packets_;
  std::vector<std::string> errors_;
  std::thread::id callbackThread_;
};

}  // namespace orvel
