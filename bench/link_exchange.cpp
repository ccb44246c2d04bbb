// One command exchange of the handset link against the bare round trip of the
// same bytes, with the log off and with the log on.
//
// The station sends "MEAS_RSSI" (00 80 01 71) through sfa_send and takes the
// answer 00 80 02 1A xx in sfa_ack_chk, over a pseudo-terminal pair through
// the real port backend; a peer thread on the far end answers every frame at
// once. The bare round trip writes the same four bytes to a pair of its own,
// answered by the same kind of peer, and reads the five back, with nothing of
// the station in between. Each benchmark iteration is one block of station
// exchanges followed by one block of bare ones, so machine drift falls on both
// alike. Reported per exchange: station and bare wall time (station_us,
// bare_us), their ratio, and the CPU time of each side (cpu_us, bare_cpu_us,
// from the thread's CPU clock). Aim: ratio at most 1.3 with the log off and 2
// with it on; station CPU at most 2x the bare side's.
//
// This measures the link alone; bench/station_e2e measures the whole program
// with its terminal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "link/sfa.h"
#include "log/log_file.h"
#include "peer.h"
#include "platform/env.h"
#include "platform/poll_clock.h"
#include "platform/posix_serial.h"

namespace {

using namespace kr7q;
using bench::BareSide;
using bench::Peer;

constexpr int kBlock = 200;  // exchanges per side and iteration

void BM_Exchange(benchmark::State& state) {
  const bool log_on = state.range(0) != 0;
  Peer peer(false);
  BareSide bare;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kr7q-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  MapEnv env;
  if (log_on) env.set("LOG", "64, C:\\BENCH.LOG");  // a 64 KB ring
  PollClock clock;
  PosixSerialDevices devices(clock, peer.slave_path());
  int64_t st_ns = 0, st_cpu = 0, bare_ns = 0, bare_cpu = 0;
  {
    LogFile log(env, dir.string());
    log.log_file_open();
    Sfa sfa(clock, log, devices);
    if (sfa.sfa_232_open(1, 7) != 1) bench::fail("the port backend did not open the pseudo-terminal");
    sfa.sfa_sw = 1;  // link open in test mode, without a handset to power up
    sfa.mode_stat = 0;
    for (auto _ : state) {
      const int64_t c0 = bench::thread_cpu_ns(), t0 = bench::now_ns();
      for (int i = 0; i < kBlock; ++i) {
        if (sfa.sfa_send("MEAS_RSSI", 0) != 1) {
          state.SkipWithError("no answer");
          break;
        }
      }
      const int64_t t1 = bench::now_ns();
      st_cpu += bench::thread_cpu_ns() - c0;
      st_ns += t1 - t0;
      state.SetIterationTime(static_cast<double>(t1 - t0) / 1e9 / kBlock);
      bare.run(kBlock, &bare_ns, &bare_cpu);
    }
    sfa.sfa_232_close();
    sfa.sfa_sw = 0;
    log.log_file_close();
  }
  std::filesystem::remove_all(dir);
  const double n = static_cast<double>(state.iterations()) * kBlock;
  if (n == 0 || bare_ns == 0) return;
  state.counters["station_us"] = static_cast<double>(st_ns) / n / 1000;
  state.counters["bare_us"] = static_cast<double>(bare_ns) / n / 1000;
  state.counters["ratio"] = static_cast<double>(st_ns) / static_cast<double>(bare_ns);
  state.counters["cpu_us"] = static_cast<double>(st_cpu) / n / 1000;
  state.counters["bare_cpu_us"] = static_cast<double>(bare_cpu) / n / 1000;
}

// The time column is the station's wall time per exchange (manual time); 25
// blocks a repetition, 5000 exchanges a side.
BENCHMARK(BM_Exchange)->Arg(0)->ArgName("log")->UseManualTime()->Iterations(25)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Exchange)->Arg(1)->ArgName("log")->UseManualTime()->Iterations(25)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints as usual and keeps each benchmark's median counters (or its single
// run's when run without repetitions).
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
  std::map<std::string, std::map<std::string, double>> figures;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  int status = 0;
  const struct {
    const char* name;
    const char* what;
    double target;
  } rows[] = {{"BM_Exchange/log:0", "log off", 1.3}, {"BM_Exchange/log:1", "log on ", 2.0}};
  for (const auto& row : rows) {
    // Run names go on with the iteration and repetition counts.
    const auto it = std::find_if(reporter.figures.begin(), reporter.figures.end(),
                                 [&](const auto& kv) { return kv.first.rfind(row.name, 0) == 0; });
    if (it == reporter.figures.end() || !it->second.count("ratio")) continue;
    auto& f = it->second;
    const double ratio = f["ratio"];
    const double cpu = f["cpu_us"] / f["bare_cpu_us"];
    std::printf("link exchange, %s: %.1f us, bare %.1f us: %.2fx (target %.1fx) %s; CPU %.1f us, bare %.1f us: %.2fx%s\n",
                row.what, f["station_us"], f["bare_us"], ratio, row.target, ratio <= row.target ? "ok" : "OVER",
                f["cpu_us"], f["bare_cpu_us"], cpu, row.target < 2 ? (cpu <= 2 ? " (target 2.0x) ok" : " (target 2.0x) OVER") : "");
    if (ratio > row.target || (row.target < 2 && cpu > 2)) status = 1;
  }
  return status;
}
