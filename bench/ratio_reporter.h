#pragma once
// The benchmarks' reporter: prints as usual and keeps each benchmark's median
// real time (or its single run's time when run without repetitions), so that
// main can print the station's figures as ratios of the bare round trips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedRealTime();
        medians.insert(name);
      } else if (r.run_type == Run::RT_Iteration && !medians.count(name)) {
        times[name] = r.GetAdjustedRealTime();
      }
    }
  }
  // The time of the first benchmark whose name begins with prefix, or 0.
  double time_of(const std::string& prefix) const {
    for (const auto& [name, t] : times)
      if (name.rfind(prefix, 0) == 0) return t;
    return 0;
  }

  std::map<std::string, double> times;
  std::set<std::string> medians;
};

// Runs the benchmarks the command line selects, reporting to *reporter.
// Returns false (nothing run) on arguments it does not know.
inline bool run_benchmarks(int argc, char** argv, RatioReporter* reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(reporter);
  benchmark::Shutdown();
  return true;
}

// Prints one station figure as a ratio of its bare round trips, in units of
// unit_ns nanoseconds called unit ("us", "ms"). Returns false when the ratio
// is over target; true when within it or when either figure did not run.
inline bool print_ratio(const RatioReporter& r, const char* what, const char* station, const char* bare,
                        double target, double unit_ns, const char* unit) {
  const double b = r.time_of(bare), t = r.time_of(station);
  if (b <= 0 || t <= 0) return true;
  const double ratio = t / b;
  std::printf("%s: %.1f %s, %.2fx the bare round trips' %.1f %s (target %.1fx) %s\n", what, t / unit_ns, unit,
              ratio, b / unit_ns, unit, target, ratio <= target ? "ok" : "OVER");
  return ratio <= target;
}
