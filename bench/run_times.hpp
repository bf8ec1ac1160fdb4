#pragma once
// A console reporter that also keeps each benchmark's CPU time by name, so a benchmark can
// print ratios against its baselines at the end of the same run. With
// --benchmark_repetitions the median stands for the benchmark; else its one run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace orvel {

class RunTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.str()] = run.GetAdjustedCPUTime();
      else if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
  }

 protected:
  // CPU time per iteration by benchmark name ("Memcpy/1024"), in the benchmark's time unit.
  std::map<std::string, double> cpuTimes() const {
    auto times = times_;
    for (const auto& [name, time] : medians_) times[name] = time;
    return times;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

// The main of a benchmark that reports through Reporter.
template <class Reporter>
int runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvel
