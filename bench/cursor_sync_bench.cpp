// The cost of one idle cursor tick (pointer and image unchanged), beside baselines in the same
// run: on the fake platform against comparing a 64 × 64 cursor image byte for byte (what a tick
// that compared images would pay), and on a private Xvfb against a bare XQueryPointer round trip
// (what any tick that asks where the pointer is must pay). Also the cost of a tick whose image
// changed: fetching it from the server and encoding it as PNG. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "bench/run_times.hpp"
#include "core/runtime/manual_executor.hpp"
#include "host/sync/cursor_sync.hpp"
#include "platform/fake/fake_cursor.hpp"
#include "platform/x11/x11_cursor.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

const Rect display{{0, 0}, {1920, 1080}};

// One private X server for the X11 cases, started on first use.
const std::string& server() {
  static testing::Xvfb xvfb("1920x1080x24");
  return xvfb.name();
}

std::shared_ptr<X11Cursor> x11Cursor() {
  auto opened = X11Connection::open(server());
  return std::make_shared<X11Cursor>(std::move(std::get<std::unique_ptr<X11Connection>>(opened)));
}

void idleTicks(benchmark::State& state, std::shared_ptr<Cursor> cursor) {
  auto executor = std::make_shared<ManualExecutor>();
  auto sync = std::make_shared<CursorSync>(cursor, executor, std::make_shared<SessionMetrics>());
  std::int64_t sent = 0;
  sync->onSend = [&](Bytes) { ++sent; };
  sync->start(display, false);  // ticks are driven here, not by a timer
  sync->tick();
  for (auto _ : state) sync->tick();
  if (sent != 1) state.SkipWithError("an idle tick sent a record");
}

void IdleTickFake(benchmark::State& state) {
  auto cursor = std::make_shared<FakeCursor>();
  cursor->show(Bytes(2000, 1), {64, 64}, {1, 1});
  cursor->moveTo({960, 540});
  idleTicks(state, cursor);
}
BENCHMARK(IdleTickFake);

void CompareCursorImage(benchmark::State& state) {
  const Bytes a(64 * 64 * 4, 7);
  Bytes b = a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.data());
    benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
  }
}
BENCHMARK(CompareCursorImage);

void IdleTickX11(benchmark::State& state) {
  idleTicks(state, x11Cursor());
}
BENCHMARK(IdleTickX11)->UseRealTime();

void BareQueryPointer(benchmark::State& state) {
  Display* x = XOpenDisplay(server().c_str());
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  for (auto _ : state) {
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &windowX, &windowY,
                  &mask);
  }
  XCloseDisplay(x);
}
BENCHMARK(BareQueryPointer)->UseRealTime();

void ImageFetchX11(benchmark::State& state) {
  const auto cursor = x11Cursor();
  for (auto _ : state) benchmark::DoNotOptimize(cursor->image());
}
BENCHMARK(ImageFetchX11)->UseRealTime();

// Console output plus the ratios of each idle tick to its baseline.
class RatioReporter : public RunTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto times = cpuTimes();
    const auto ratio = [&](const char* what, const char* name, const char* baseline) {
      const auto a = times.find(name);
      const auto b = times.find(baseline);
      if (a == times.end() || b == times.end() || b->second <= 0) return;
      std::printf("%-58s %8.2f\n", what, a->second / b->second);
    };
    std::printf("\nCPU time ratios\n");
    ratio("idle tick, fake platform / compare a 64x64 image", "IdleTickFake", "CompareCursorImage");
    ratio("idle tick on X11 / bare XQueryPointer", "IdleTickX11/real_time",
          "BareQueryPointer/real_time");
    ratio("changed image (fetch + PNG) / idle tick on X11", "ImageFetchX11/real_time",
          "IdleTickX11/real_time");
  }
};

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
  return orvel::runBenchmarks<orvel::RatioReporter>(argc, argv);
}
