#pragma once
// The benchmarks' reporter: prints as usual and keeps each benchmark's median
// counters (or its single run's when run without repetitions), so that main
// can print the station's figures as ratios of the bare round trips.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && !(r.run_type == Run::RT_Iteration && !medians.count(name))) continue;
      if (median) medians[name] = true;
      for (const auto& [key, c] : r.counters) figures[name][key] = c.value;
    }
  }
  // The figures of the first benchmark whose run name starts with prefix and
  // that has a ratio; nullptr when none ran.
  std::map<std::string, double>* ratio_figures(const std::string& prefix) {
    for (auto& [name, f] : figures)
      if (name.rfind(prefix, 0) == 0 && f.count("ratio")) return &f;
    return nullptr;
  }

  std::map<std::string, std::map<std::string, double>> figures;
  std::map<std::string, bool> medians;
};

// Runs the benchmarks the command line selects, reporting to reporter. False
// when the command line holds an argument Google Benchmark does not know.
inline bool run_benchmarks(int argc, char** argv, RatioReporter* reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(reporter);
  benchmark::Shutdown();
  return true;
}
