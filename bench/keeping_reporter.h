// A Google Benchmark console reporter that also keeps each run, so that a benchmark program can
// print its RESULT lines (bench/result_line.h) once every benchmark has run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Prints as the console reporter does and keeps every successful run by its function name and
// arguments ("BM_Encode/100", whatever the iteration or time options): the plain run, or with
// repetitions the median aggregate.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  // Counters in columns; colours only on a terminal, so a saved log stays plain text.
  KeepingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto& name = run.run_name;
      Kept& kept =
          runs_[name.args.empty() ? name.function_name : name.function_name + "/" + name.args];
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") kept = {run, true};
      } else if (!kept.median) {
        kept = {run, false};  // the last repetition stands until its median comes
      }
    }
  }

  // The run of the benchmark `name`, or nullptr when it did not run or failed.
  const Run* find(const std::string& name) const {
    const auto it = runs_.find(name);
    return it == runs_.end() ? nullptr : &it->second.run;
  }

  // The counter `counter` of benchmark `name` (as reported: rates already per second), or NaN.
  double counter(const std::string& name, const std::string& counter) const {
    const Run* run = find(name);
    if (!run) return std::nan("");
    const auto it = run->counters.find(counter);
    return it == run->counters.end() ? std::nan("") : static_cast<double>(it->second);
  }

  // Real time per iteration in seconds, or NaN.
  double seconds(const std::string& name) const {
    const Run* run = find(name);
    if (!run) return std::nan("");
    return run->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run->time_unit);
  }

 private:
  struct Kept {
    Run run;
    bool median = false;
  };
  std::map<std::string, Kept> runs_;
};

// Runs the registered benchmarks with the command line's options into `reporter`; false (after
// Google Benchmark's message) for an option it does not know.
inline bool runRegisteredBenchmarks(int& argc, char** argv, KeepingReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
