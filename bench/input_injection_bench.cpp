// The injector's own cost per event (validation, mapping, held state, click counting) on the
// fake platform, with events going to a sink that only counts them.
#include <benchmark/benchmark.h>

#include "host/input/platform_input_injector.hpp"
#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

class CountingEvents final : public InputEvents {
 public:
  void movePointer(double, double, std::optional<PointerButton>, std::uint64_t) override {
    ++count;
  }
  void pressButton(PointerButton, bool, double, double, std::int64_t, std::uint64_t) override {
    ++count;
  }
  void scroll(std::int32_t, std::int32_t, std::uint64_t) override { ++count; }
  void pressKey(std::uint16_t, bool, bool, std::uint64_t) override { ++count; }
  std::int64_t count = 0;
};

void run(benchmark::State& state, const std::vector<RemoteInput>& inputs) {
  FakePlatform fake;
  FakeDisplay display;
  display.id = 1;
  display.bounds = {0, 0, 2560, 1440};
  fake.displays->add(display);
  Platform platform = fake.platform();
  auto sink = std::make_shared<CountingEvents>();
  platform.inputEvents = sink;
  auto clock = std::make_shared<ManualClock>();
  PlatformInputInjector injector(platform, clock);
  for (auto _ : state) {
    for (const auto& input : inputs) injector.handle(input);
    clock->advance(std::chrono::milliseconds(1));
  }
  benchmark::DoNotOptimize(sink->count);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

using Action = RemoteInput::Action;

void BM_PointerMoves(benchmark::State& state) {
  std::vector<RemoteInput> inputs;
  for (int i = 0; i < 64; ++i) inputs.emplace_back(Action::move, i / 64.0, 0.5, 0, 0, 0);
  run(state, inputs);
}
BENCHMARK(BM_PointerMoves);

void BM_ClicksAndDrags(benchmark::State& state) {
  const std::vector<RemoteInput> inputs = {
      {Action::down, 0.5, 0.5, 0, 0, 0}, {Action::move, 0.6, 0.5, 0, 0, 0},
      {Action::up, 0.6, 0.5, 0, 0, 0},   {Action::down, 0.6, 0.5, 1, 0, 0},
      {Action::up, 0.6, 0.5, 1, 0, 0},   {Action::scroll, 0, -120, 0, 0, 0},
  };
  run(state, inputs);
}
BENCHMARK(BM_ClicksAndDrags);

void BM_Typing(benchmark::State& state) {
  std::vector<RemoteInput> inputs;
  for (std::uint16_t key = 0; key < 32; ++key) {
    inputs.emplace_back(Action::keyDown, 0, 0, 0, key, 0x20000);
    inputs.emplace_back(Action::keyUp, 0, 0, 0, key, 0x20000);
  }
  run(state, inputs);
}
BENCHMARK(BM_Typing);

}  // namespace
}  // namespace orvel

BENCHMARK_MAIN();
