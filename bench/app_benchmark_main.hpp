#pragma once
// main for benchmarks that stand in for the apps: memory is set up as the apps set it up.
#include <benchmark/benchmark.h>

#include "core/runtime/stream_allocator.hpp"

int main(int argc, char** argv) {
  orvel::keepFrameBuffersMapped();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
