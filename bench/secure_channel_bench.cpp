// SecureChannel on loopback TLS 1.2 PSK: 1 MB video frames in stop-and-wait and a flood of
// 100-byte control frames, beside raw AES-128-GCM on TLS-sized records in the same process.
// bench/secure_channel_bench.sh adds `openssl speed -evp aes-128-gcm` and prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "bench/loopback_channels.hpp"
#include "bench/process_cpu.hpp"

namespace orvel {
namespace {

constexpr std::size_t videoSize = 1 << 20;
constexpr int videoFramesPerRound = 16;
constexpr std::size_t controlSize = 100;
constexpr int controlFramesPerRound = 20'000;
constexpr int controlWindow = 64;  // unprocessed control frames kept in the connection

// One host and one client channel over 127.0.0.1; the host counts what arrives.
class Loopback {
 public:
  Loopback()
      : channels_(pool_, [this](WireMessage message) {
          {
            std::lock_guard lock(mutex_);
            ++framesArrived_;
            bytesArrived_ += message.payload.size();
          }
          arrived_.notify_all();
        }) {}

  std::uint64_t framesArrived() {
    std::lock_guard lock(mutex_);
    return framesArrived_;
  }
  void waitForFrames(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return framesArrived_ >= count; });
  }

  // Sends the messages from the client's queue, each as soon as a completion allows: video
  // one at a time (stop-and-wait), control with `window` frames unprocessed; returns once the
  // host has them all and the client has seen every send complete (a frame can arrive before
  // its sender hears so, and a video frame sent meanwhile would be dropped).
  void pump(std::vector<WireMessage>& messages, int window) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    auto sendOne = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakSend = sendOne;
    *sendOne = [this, &messages, next, weakSend] {
      const std::size_t index = next->fetch_add(1);
      if (index >= messages.size()) return;
      channels_.client->send(std::move(messages[index]), [this, weakSend](bool ok) {
        if (!ok) std::abort();
        if (auto again = weakSend.lock()) (*again)();
        {
          std::lock_guard lock(mutex_);
          ++sendsCompleted_;
        }
        arrived_.notify_all();
      });
    };
    const std::uint64_t target = framesArrived() + messages.size();
    std::uint64_t completedTarget = 0;
    {
      std::lock_guard lock(mutex_);
      completedTarget = sendsCompleted_ + messages.size();
    }
    for (int i = 0; i < window; ++i) (*sendOne)();
    waitForFrames(target);
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return sendsCompleted_ >= completedTarget; });
  }

 private:
  IoThreadPool pool_{2};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t framesArrived_ = 0;
  std::uint64_t bytesArrived_ = 0;
  std::uint64_t sendsCompleted_ = 0;
  LoopbackChannels channels_;  // last: its host channel reports into the counters above
};

Loopback& loopback() {
  static Loopback instance;
  return instance;
}

void reportCost(benchmark::State& state, double cpuSeconds, std::size_t frameSize,
                int framesPerRound) {
  const auto frames = state.iterations() * framesPerRound;
  const double megabytes = static_cast<double>(frames) * static_cast<double>(frameSize) / 1e6;
  state.SetBytesProcessed(frames * static_cast<std::int64_t>(frameSize));
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_MB"] = cpuSeconds * 1e3 / megabytes;
}

// The producer's payloads are made outside the timed part: the channel takes them as they are.
std::vector<WireMessage> messages(MessageKind kind, std::size_t size, int count) {
  return std::vector<WireMessage>(static_cast<std::size_t>(count),
                                  WireMessage(kind, Bytes(size, 0x5A)));
}

void BM_VideoFrames1MBStopAndWait(benchmark::State& state) {
  Loopback& loop = loopback();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto frames = messages(MessageKind::video, videoSize, videoFramesPerRound);
    const double start = processCpuSeconds();
    state.ResumeTiming();
    loop.pump(frames, 1);
    cpu += processCpuSeconds() - start;
  }
  reportCost(state, cpu, videoSize, videoFramesPerRound);
}
BENCHMARK(BM_VideoFrames1MBStopAndWait)->UseRealTime()->MinTime(3);

void BM_ControlFlood100B(benchmark::State& state) {
  Loopback& loop = loopback();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto frames = messages(MessageKind::input, controlSize, controlFramesPerRound);
    const double start = processCpuSeconds();
    state.ResumeTiming();
    loop.pump(frames, controlWindow);
    cpu += processCpuSeconds() - start;
  }
  reportCost(state, cpu, controlSize, controlFramesPerRound);
}
BENCHMARK(BM_ControlFlood100B)->UseRealTime()->MinTime(3);

// The baseline: AES-128-GCM sealing 1 MB as 16 KiB records (a fresh nonce each), one thread.
void BM_RawAesGcm1MB(benchmark::State& state) {
  constexpr std::size_t record = 16 * 1024;
  Bytes data(videoSize, 0x5A);
  Bytes out(record + 16);
  unsigned char key[16] = {1};
  unsigned char nonce[12] = {2};
  unsigned char tag[16];
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  EVP_EncryptInit_ex2(context, cipher, key, nullptr, nullptr);
  const double start = processCpuSeconds();
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += record) {
      ++nonce[11];
      int length = 0;
      EVP_EncryptInit_ex2(context, nullptr, nullptr, nonce, nullptr);
      EVP_EncryptUpdate(context, out.data(), &length, data.data() + at, static_cast<int>(record));
      EVP_EncryptFinal_ex(context, out.data() + length, &length);
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
    }
    benchmark::DoNotOptimize(out.data());
  }
  const double cpu = processCpuSeconds() - start;
  EVP_CIPHER_free(cipher);
  EVP_CIPHER_CTX_free(context);
  reportCost(state, cpu, videoSize, 1);
}
BENCHMARK(BM_RawAesGcm1MB)->MinTime(2);

}  // namespace
}  // namespace orvel

#include "bench/app_benchmark_main.hpp"
