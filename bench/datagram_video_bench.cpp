// Datagram video on loopback DTLS 1.2 PSK, paced at its starting 12 Mbit/s and unpaced
// ("--unpaced-datagrams"), beside the same frames as video messages through SecureChannel on
// loopback TLS in the same run. Frames go one at a time: the next leaves once the previous
// one has arrived whole, as the host's one-frame-in-flight rule has it.
// Counters: frames per second, bytes per second, CPU milliseconds (whole process, both ends)
// per MB, and frames lost (datagram only: a frame that has not arrived within 250 ms).
// BM_DtlsRecordsInMemory is the datagram path's floor: the same frames' DTLS records sealed and
// opened on one thread in memory, with no socket, queue or reassembly.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "bench/loopback_channels.hpp"
#include "bench/process_cpu.hpp"
#include "core/media/datagram_video.hpp"
#include "core/media/video_fragments.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_channel.hpp"
#include "core/security/secure_transport.hpp"
#include "tests/support/joined_dtls.hpp"

namespace orvel {
namespace {

constexpr int framesPerRound = 30;

Bytes frameOf(std::size_t size) {
  return Bytes(size, 0x5A);
}

// Counts whole frames arriving at the receiving end.
class Arrivals {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  std::uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool waitFor(std::uint64_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

class DatagramLoopback {
 public:
  explicit DatagramLoopback(bool paced) {
    host_ = DatagramVideo::create(pool_.context(), pool_.makeQueue(DatagramVideo::queueLabel),
                                  {paced, nullptr});
    client_ = DatagramVideo::create(pool_.context(), pool_.makeQueue(DatagramVideo::queueLabel));
    std::promise<void> hostReady;
    std::promise<void> clientReady;
    host_->onReady = [&] { hostReady.set_value(); };
    client_->onReady = [&] { clientReady.set_value(); };
    client_->onVideo = [this](Bytes) { arrivals_.add(); };
    std::promise<MediaOffer> offered;
    host_->listen("127.0.0.1", [&](MediaOffer offer) { offered.set_value(std::move(offer)); });
    const MediaOffer offer = offered.get_future().get();
    client_->connect("127.0.0.1", offer.port, offer.key);
    hostReady.get_future().wait();
    clientReady.get_future().wait();
  }
  ~DatagramLoopback() {
    host_->close();
    client_->close();
  }

  // Sends one frame and waits for it; false when it was lost.
  bool sendOne(const std::shared_ptr<Bytes>& frame) {
    const std::uint64_t target = arrivals_.count() + 1;
    writeBigEndian(frame->data(), ++sequence_);
    std::promise<MediaSendResult> done;
    host_->send(frame, sequence_, [&](MediaSendResult result) { done.set_value(result); });
    if (done.get_future().get() != MediaSendResult::sent) std::abort();
    return arrivals_.waitFor(target, std::chrono::milliseconds(250));
  }

 private:
  IoThreadPool pool_{2};
  std::shared_ptr<DatagramVideo> host_;
  std::shared_ptr<DatagramVideo> client_;
  Arrivals arrivals_;
  std::uint64_t sequence_ = 0;
};

class ChannelLoopback {
 public:
  ChannelLoopback() : channels_(pool_, [this](WireMessage) { arrivals_.add(); }) {}

  bool sendOne(const std::shared_ptr<Bytes>& frame) {
    const std::uint64_t target = arrivals_.count() + 1;
    std::promise<bool> done;
    channels_.client->send(WireMessage(MessageKind::video, *frame),
                           [&](bool ok) { done.set_value(ok); });
    if (!done.get_future().get()) std::abort();
    return arrivals_.waitFor(target, std::chrono::seconds(5));
  }

 private:
  IoThreadPool pool_{2};
  Arrivals arrivals_;
  LoopbackChannels channels_;  // last: its host channel reports into arrivals_
};

template <class Loop>
void run(benchmark::State& state, Loop& loop) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto frame = std::make_shared<Bytes>(frameOf(size));
  double cpu = 0;
  std::int64_t lost = 0;
  for (auto _ : state) {
    const double before = processCpuSeconds();
    for (int i = 0; i < framesPerRound; ++i)
      if (!loop.sendOne(frame)) ++lost;
    cpu += processCpuSeconds() - before;
  }
  const auto frames = state.iterations() * framesPerRound - lost;
  const double megabytes = static_cast<double>(frames) * static_cast<double>(size) / 1e6;
  state.SetBytesProcessed(frames * static_cast<std::int64_t>(size));
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_MB"] = megabytes > 0 ? cpu * 1e3 / megabytes : 0;
  state.counters["lost"] = static_cast<double>(lost);
}

// Seals each datagram of a frame as the host does and opens it as the client does.
class RecordsInMemory {
 public:
  RecordsInMemory() {
    if (!joined_.establish()) std::abort();
  }

  bool sendOne(const std::shared_ptr<Bytes>& frame) {
    VideoFragments::fragment(*frame, ++sequence_, datagrams_);
    for (std::size_t i = 0; i < datagrams_.size(); ++i) {
      if (!joined_.host->write(datagrams_[i])) std::abort();
      joined_.host->takeOutgoing(wire_);
      joined_.client->feed(wire_);
      ByteView message;
      while (joined_.client->read(message) == DtlsAssociation::Read::message) {
      }
    }
    return true;
  }

 private:
  testing::JoinedDtls joined_;
  VideoFragments::Datagrams datagrams_;
  Bytes wire_;
  std::uint64_t sequence_ = 0;
};

void BM_DtlsRecordsInMemory(benchmark::State& state) {
  static RecordsInMemory loop;
  run(state, loop);
}

void BM_DatagramPaced12Mbit(benchmark::State& state) {
  static DatagramLoopback loop(true);
  run(state, loop);
}

void BM_DatagramUnpaced(benchmark::State& state) {
  static DatagramLoopback loop(false);
  run(state, loop);
}

void BM_SecureChannelVideo(benchmark::State& state) {
  static ChannelLoopback loop;
  run(state, loop);
}

BENCHMARK(BM_SecureChannelVideo)
    ->Arg(25'000)
    ->Arg(250'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatagramPaced12Mbit)
    ->Arg(25'000)
    ->Arg(250'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatagramUnpaced)
    ->Arg(25'000)
    ->Arg(250'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtlsRecordsInMemory)->Arg(250'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel

#include "bench/app_benchmark_main.hpp"
