// The BT.709 BGRX-to-NV12 colour pass beside libyuv's ARGBToNV12 (BT.601, the same work with
// libyuv's own SIMD rows) and a memcpy of the source frame, in the same run. After the table it
// prints nanoseconds per frame (CPU time) and our time as a multiple of each baseline's. Under
// load, run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/run_times.hpp"
#include "platform/pixels/nv12_converter.hpp"

namespace {

struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{1920, 1080}, {2732, 2048}};

std::vector<std::uint8_t> screenOf(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 random(7);
  for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
  return pixels;
}

void Memcpy(benchmark::State& state) {
  const auto source = screenOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void LibyuvArgbToNv12(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto source = screenOf(width, height);
  orvel::PixelBuffer out(width, height);
  for (auto _ : state) {
    libyuv::ARGBToNV12(source.data(), 4 * width, out.plane(0), out.stride(0), out.plane(1),
                       out.stride(1), width, height);
    benchmark::DoNotOptimize(out.plane(0));
    benchmark::ClobberMemory();
  }
}

void ConvertBgrxToNv12(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto source = screenOf(width, height);
  orvel::PixelBuffer out(width, height);
  for (auto _ : state) {
    orvel::convertBgrxToNv12(source.data(), 4 * width, out);
    benchmark::DoNotOptimize(out.plane(0));
    benchmark::ClobberMemory();
  }
}

// One set of rows forced, to show what CPUs without AVX2 (or x86) get.
void convertWith(benchmark::State& state, orvel::detail::Nv12Rows rows) {
  if (!orvel::detail::nv12RowsSupported(rows)) {
    state.SkipWithError("rows not supported by this CPU");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto source = screenOf(width, height);
  orvel::PixelBuffer out(width, height);
  for (auto _ : state) {
    orvel::detail::convertBgrxToNv12(source.data(), 4 * width, out, rows);
    benchmark::DoNotOptimize(out.plane(0));
    benchmark::ClobberMemory();
  }
}
void ConvertSse41Rows(benchmark::State& state) {
  convertWith(state, orvel::detail::Nv12Rows::sse41);
}
void ConvertScalarRows(benchmark::State& state) {
  convertWith(state, orvel::detail::Nv12Rows::scalar);
}

#define ORVEL_SIZES(fn)                           \
  BENCHMARK(fn)                                   \
      ->Args({kSizes[0].width, kSizes[0].height}) \
      ->Args({kSizes[1].width, kSizes[1].height}) \
      ->Unit(benchmark::kMicrosecond)
ORVEL_SIZES(Memcpy);
ORVEL_SIZES(LibyuvArgbToNv12);
ORVEL_SIZES(ConvertBgrxToNv12);
ORVEL_SIZES(ConvertSse41Rows);
ORVEL_SIZES(ConvertScalarRows);

class RatioReporter : public orvel::RunTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto seconds = cpuTimes();
    std::printf("\nCPU ns per frame; ours as a multiple of each baseline\n");
    std::printf("%10s %11s %11s %11s %9s %9s\n", "size", "memcpy", "libyuv601", "ours", "/libyuv",
                "/memcpy");
    for (const Size size : kSizes) {
      const std::string arg = "/" + std::to_string(size.width) + "/" + std::to_string(size.height);
      const auto copy = seconds.find("Memcpy" + arg);
      const auto yuv = seconds.find("LibyuvArgbToNv12" + arg);
      const auto ours = seconds.find("ConvertBgrxToNv12" + arg);
      if (copy == seconds.end() || yuv == seconds.end() || ours == seconds.end()) continue;
      // Times are in the benchmarks' unit (microseconds).
      std::printf("%4dx%-5d %11.0f %11.0f %11.0f %8.2fx %8.2fx\n", size.width, size.height,
                  1e3 * copy->second, 1e3 * yuv->second, 1e3 * ours->second,
                  ours->second / yuv->second, ours->second / copy->second);
      for (const char* rows : {"ConvertSse41Rows", "ConvertScalarRows"}) {
        const auto forced = seconds.find(rows + arg);
        if (forced == seconds.end()) continue;
        std::printf("%10s %-23s %11.0f %8.2fx %8.2fx\n", "", rows + 7, 1e3 * forced->second,
                    forced->second / yuv->second, forced->second / copy->second);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  return orvel::runBenchmarks<RatioReporter>(argc, argv);
}
