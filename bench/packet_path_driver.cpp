// The packet path from an encoded frame to the socket, at 60 fps over loopback TLS 1.2 PSK:
// encode_to_socket p50/p95 for P-frame- and keyframe-sized 1080p packets, beside the same
// bytes handed straight to the channel in the same run, and the allocations the encoder's
// thread makes per frame.
// Usage: packet_path_driver [frames per size, default 300]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "bench/loopback_channels.hpp"
#include "core/metrics/latency_summary.hpp"
#include "host/media/packet_path.hpp"

namespace {

// Allocations made by this thread while counting is on.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;

}  // namespace

// The replacements pair malloc with free themselves; GCC cannot see that once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr auto frameInterval = std::chrono::nanoseconds(16'666'667);

struct Result {
  LatencySummary milliseconds;
  double allocationsPerFrame = 0;
  int sent = 0;
};

// Sends frames at 60 fps through send(packet, done) and times capture-stamp to socket.
template <class Send>
Result run(int frames, std::size_t size, Send send) {
  std::vector<double> samples;
  std::mutex mutex;
  std::uint64_t counted = 0;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    std::this_thread::sleep_until(next);
    next += frameInterval;
    VideoPacket packet;
    packet.sequence = static_cast<std::uint64_t>(i);
    packet.isKeyframe = false;
    packet.sps = {0x67, 0x64, 0x00, 0x28};
    packet.pps = {0x68, 0xEE, 0x3C, 0x80};
    packet.avcc.assign(size, 0x41);  // the encoder's output, made before the path starts
    packet.captureTime = monotonicNanos();
    counting = true;
    allocations = 0;
    send(packet, [&, captureTime = packet.captureTime](bool) {
      const double ms = static_cast<double>(monotonicNanos() - captureTime) / 1e6;
      std::lock_guard lock(mutex);
      samples.push_back(ms);
    });
    counting = false;
    counted += allocations;
  }
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(mutex);
  return {LatencySummary(samples), static_cast<double>(counted) / frames,
          static_cast<int>(samples.size())};
}

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  IoThreadPool pool(2);
  std::atomic<int> arrived{0};
  // The "client" side of the pair sends, as the host does; the other end only counts.
  LoopbackChannels channels(pool, [&](WireMessage) { ++arrived; });
  auto route = std::make_shared<MediaRoute>();

  std::printf("%-10s %-22s %9s %9s %12s\n", "packet", "path", "p50 ms", "p95 ms", "allocs/frame");
  for (std::size_t size : {std::size_t{25'000}, std::size_t{250'000}}) {
    const auto direct = run(frames, size, [&](const VideoPacket& packet, auto done) {
      channels.client->send(WireMessage(MessageKind::video, packet.encoded()), done);
    });
    auto metrics = std::make_shared<SessionMetrics>();
    const PacketPath path(metrics, route, channels.client, {}, SystemClock::shared());
    const auto viaPath = run(frames, size, [&](const VideoPacket& packet, auto done) {
      path.send(packet, 1.0);
      done(true);  // timed by the path itself below
    });
    const auto timed = metrics->snapshot().milliseconds.at("encode_to_socket_ms");
    const auto label = std::to_string(size / 1000) + " KB";
    std::printf("%-10s %-22s %9.3f %9.3f %12.1f\n", label.c_str(), "channel.send (base)",
                direct.milliseconds.median, direct.milliseconds.p95, direct.allocationsPerFrame);
    std::printf("%-10s %-22s %9.3f %9.3f %12.1f\n", label.c_str(), "PacketPath", timed.median,
                timed.p95, viaPath.allocationsPerFrame);
    std::printf("%-10s %-22s %9.2f %9.2f\n", label.c_str(), "ratio path/base",
                timed.median / direct.milliseconds.median, timed.p95 / direct.milliseconds.p95);
  }
  return 0;
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
  return orvel::main(argc, argv);
}
