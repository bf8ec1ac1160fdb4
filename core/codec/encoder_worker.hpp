#pragma once
// What every software and libavcodec compression session shares: the properties gathered until
// the encoder opens, a thread of its own that encodes the frames handed over one at a time and
// delivers their outputs, and the CompressionSession on top. A backend supplies the encoder
// itself by deriving from EncoderWorker.
// Thread-safe as follows: settings and open() belong to the owner's queue until start(); after
// that open, encode, flush and applyBitRate run on the worker's thread only. The job queue has
// its own mutex, never held while calling out.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/encoder_backend.hpp"

namespace orvel {

// What the properties asked for.
struct EncoderSettings {
  bool realTime = false;
  bool allowFrameReordering = true;
  bool highProfile = false;
  std::int64_t bitRate = 0;
  int frameRate = 30;
  int keyFrameInterval = 0;  // 0: the encoder's default
  std::optional<std::int64_t> maxFrameDelay;
  bool prioritizeSpeed = false;
  bool lowLatencyRateControl = false;

  bool zeroDelay() const { return realTime || (maxFrameDelay && *maxFrameDelay <= 1); }
};

struct EncoderJob {
  std::shared_ptr<const PixelBuffer> buffer;  // null: flush
  bool forceKeyframe = false;
  std::shared_ptr<EncodeContext> context;
};

// Shared by a session and its thread, so that a session destroyed on its own thread (its owner
// let go inside an output callback) leaves the thread valid until it returns.
class EncoderWorker {
 public:
  EncoderWorker(int width, int height, EncoderOutput output);
  virtual ~EncoderWorker() = default;
  EncoderWorker(const EncoderWorker&) = delete;
  EncoderWorker& operator=(const EncoderWorker&) = delete;

  EncoderSettings settings;  // owner's queue before start, the worker's thread after

  // Opens the encoder with the settings; 0 or a negative status.
  virtual int open() = 0;

  void start(std::shared_ptr<EncoderWorker> self);
  int width() const { return width_; }
  int height() const { return height_; }
  bool started() const { return thread_.joinable(); }
  bool onOwnThread() const { return thread_.get_id() == std::this_thread::get_id(); }
  void submit(EncoderJob job);
  // Takes effect before the next job.
  void changeBitRate(std::int64_t bitRate);
  void waitUntilIdle();
  // Drops queued jobs and silences outputs; joins the thread unless called on it.
  void stop();
  // What open() opened, as it said; read on the owner's queue.
  const std::string& description() const { return description_; }

 protected:
  // Called by open() once the encoder is open.
  void describe(std::string text) { description_ = std::move(text); }
  // The job's output is delivered exactly once, unless the worker stops first.
  virtual void encode(EncoderJob& job) = 0;
  // Every frame handed over so far gets its output.
  virtual void flush() = 0;
  // settings.bitRate already holds the new rate.
  virtual void applyBitRate() = 0;
  // Calls the output unless the worker has stopped.
  void deliver(const std::shared_ptr<EncodeContext>& context, std::int32_t status,
               std::uint32_t flags, std::optional<EncodedSample> sample);

 private:
  void run();

  const int width_;
  const int height_;
  const EncoderOutput output_;
  std::string description_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<EncoderJob> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<std::int64_t> newBitRate_;
  std::thread thread_;  // owner's queue only
};

// The session over a worker: properties are checked and gathered until the first frame or
// prepare, which opens the encoder and starts the thread; afterwards only the average bit rate
// may change.
std::unique_ptr<CompressionSession> makeWorkerSession(std::shared_ptr<EncoderWorker> worker);

// One frame's output from its Annex B units: parameter sets found in band replace the known ones
// and travel out of band, access unit delimiters are left out, the rest is length-prefixed.
EncodedSample sampleFromAnnexB(ByteView stream, bool keyframe, std::vector<Bytes>& parameterSets);

// Keeps the SPS and PPS of an Annex B stream (an encoder's global header) in parameterSets.
void takeParameterSets(ByteView stream, std::vector<Bytes>& parameterSets);

}  // namespace orvel
