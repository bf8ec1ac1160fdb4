// Fragmenting and reassembling whole frames against a plain memcpy of the same bytes, in the
// same run. After the table it prints each operation's speed (by CPU time, which sharing the
// machine disturbs less than wall time) as a share of memcpy's. Under
// load, run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/run_times.hpp"
#include "core/media/video_fragments.hpp"
#include "core/media/video_reassembly.hpp"

namespace {

using orvel::Bytes;

constexpr std::int64_t kSizes[] = {50'000, 200'000, 1'000'000};
constexpr std::uint64_t kNow = 1'000'000'000;

Bytes frameOf(std::int64_t size) {
  Bytes frame(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return frame;
}

void finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Memcpy(benchmark::State& state) {
  const Bytes source = frameOf(state.range(0));
  Bytes target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  finish(state);
}

// A sender has one frame in flight, so it keeps one datagram list for all frames.
void Fragment(benchmark::State& state) {
  const Bytes frame = frameOf(state.range(0));
  orvel::VideoFragments::Datagrams datagrams;
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    orvel::VideoFragments::fragment(frame, ++sequence, datagrams);
    benchmark::DoNotOptimize(datagrams);
  }
  finish(state);
}

// The same with a new list per frame: one allocation of the frame's size each time.
void FragmentFresh(benchmark::State& state) {
  const Bytes frame = frameOf(state.range(0));
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    auto datagrams = orvel::VideoFragments::fragment(frame, ++sequence);
    benchmark::DoNotOptimize(datagrams);
  }
  finish(state);
}

void Reassemble(benchmark::State& state) {
  const auto datagrams = orvel::VideoFragments::fragment(frameOf(state.range(0)), 1);
  for (auto _ : state) {
    orvel::VideoReassembly assembly;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      auto frame = assembly.add(datagrams[i], kNow);
      benchmark::DoNotOptimize(frame);
    }
  }
  finish(state);
}

void RoundTrip(benchmark::State& state) {
  const Bytes frame = frameOf(state.range(0));
  orvel::VideoReassembly assembly;
  orvel::VideoFragments::Datagrams datagrams;
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    orvel::VideoFragments::fragment(frame, ++sequence, datagrams);
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      auto result = assembly.add(datagrams[i], kNow);
      benchmark::DoNotOptimize(result);
    }
  }
  finish(state);
}

#define ORVEL_SIZES(fn) \
  BENCHMARK(fn)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMicrosecond)
ORVEL_SIZES(Memcpy);
ORVEL_SIZES(Fragment);
ORVEL_SIZES(FragmentFresh);
ORVEL_SIZES(Reassemble);
ORVEL_SIZES(RoundTrip);

// Console output plus, at the end, each operation's speed relative to memcpy of the same size.
class RatioReporter : public orvel::RunTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto seconds = cpuTimes();
    std::printf("\nspeed as a share of memcpy (memcpy CPU time / operation CPU time)\n");
    std::printf("%10s %11s %11s %11s %11s\n", "bytes", "fragment", "fresh list", "reassemble",
                "round trip");
    for (const std::int64_t size : kSizes) {
      const std::string arg = "/" + std::to_string(size);
      const auto memcpyTime = seconds.find("Memcpy" + arg);
      if (memcpyTime == seconds.end()) continue;
      std::printf("%10lld", static_cast<long long>(size));
      for (const char* op : {"Fragment", "FragmentFresh", "Reassemble", "RoundTrip"}) {
        const auto it = seconds.find(op + arg);
        if (it == seconds.end()) {
          std::printf(" %11s", "-");
        } else {
          std::printf(" %10.1f%%", 100.0 * memcpyTime->second / it->second);
        }
      }
      std::printf("\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  return orvel::runBenchmarks<RatioReporter>(argc, argv);
}
