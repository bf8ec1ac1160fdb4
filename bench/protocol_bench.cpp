// The frame parser and the VideoPacket codec, each beside a plain memcpy of the same bytes.
// Compare bytes_per_second of each pair: the ratio is the figure that matters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "core/protocol/frame_parser.hpp"
#include "core/protocol/video_packet.hpp"

namespace orvel {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// A received stream: 100-byte control frames between 50-500 KB video frames, ~16 MB in all.
const Bytes& realisticStream() {
  static const Bytes stream = [] {
    std::mt19937 random(1);
    Bytes out;
    while (out.size() < 16 * 1024 * 1024) {
      for (int i = 0; i < 5; ++i) {
        const Bytes f = WireMessage(MessageKind::input, Bytes(100, 'c')).encoded();
        out.insert(out.end(), f.begin(), f.end());
      }
      const Bytes f =
          WireMessage(MessageKind::video, Bytes(50'000 + random() % 450'000, 'v')).encoded();
      out.insert(out.end(), f.begin(), f.end());
    }
    return out;
  }();
  return stream;
}

void BM_MemcpyStreamInChunks(benchmark::State& state) {
  const Bytes& stream = realisticStream();
  Bytes target(stream.size());
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += kChunk)
      std::memcpy(target.data() + at, stream.data() + at, std::min(kChunk, stream.size() - at));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemcpyStreamInChunks);

void BM_FrameParserStreamInChunks(benchmark::State& state) {
  const Bytes& stream = realisticStream();
  std::size_t messages = 0;
  for (auto _ : state) {
    FrameParser parser;
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      auto out = parser.append(ByteView(stream).subspan(at, std::min(kChunk, stream.size() - at)));
      messages += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_FrameParserStreamInChunks);

VideoPacket packetOf(std::size_t size) {
  return VideoPacket{1, 2, false, Bytes(24, 0x67), Bytes(4, 0x68), Bytes(size, 0x41)};
}

void BM_MemcpyPacket(benchmark::State& state) {
  const Bytes source = packetOf(static_cast<std::size_t>(state.range(0))).encoded();
  Bytes copy(source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MemcpyPacket)->Arg(50'000)->Arg(500'000);

void BM_VideoPacketEncode(benchmark::State& state) {
  const VideoPacket packet = packetOf(static_cast<std::size_t>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes encoded = packet.encoded();
    size = encoded.size();
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_VideoPacketEncode)->Arg(50'000)->Arg(500'000);

void BM_VideoPacketDecode(benchmark::State& state) {
  const Bytes encoded = packetOf(static_cast<std::size_t>(state.range(0))).encoded();
  for (auto _ : state) {
    const VideoPacket packet = VideoPacket::decode(encoded);
    benchmark::DoNotOptimize(packet.avcc.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_VideoPacketDecode)->Arg(50'000)->Arg(500'000);

}  // namespace
}  // namespace orvel

BENCHMARK_MAIN();
