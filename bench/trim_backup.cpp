// A trim backup's reads against the simulated handset beside the bare round
// trips of the same frames, in the same run.
//
// The simulated handset (the one --simulate uses) answers at once (think time
// 0) but puts its bytes on the line at the line rate, on the program's own
// clock (PollClock), so both figures are bound by the line as on a bench. The
// station: a trim-backup job's reads of all 151 items (sfa_send of every GET_TD_
// command, the answer decoded, the progress line formatted), log off. The bare
// round trips: the same 151 frames written to the same open port one after the
// other, each answer read back whole, with nothing of the station in between.
// The handset is powered once before the figures. After the run the ratio is
// printed (aim: at most 1.3).
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "link/dictionary.h"
#include "platform/env.h"
#include "platform/fake_env.h"
#include "platform/poll_clock.h"
#include "sim/sim_handset.h"
#include "trimcode/trim_items.h"
#include "trimcode/trim_write.h"

namespace {

using namespace kr7q;

using Frame = std::vector<uint8_t>;

// Output nobody reads.
struct NullBuf : std::streambuf {
  int overflow(int c) override { return c; }
};

// The frames of the backup's reads, in order, as they go on the wire.
std::vector<Frame> backup_reads() {
  std::vector<Frame> out;
  for (const TrimItem& t : trim_items()) {
    uint8_t buf[16];
    const int n = prefix_bytes(gsm_hh[find_command(t.get)].useri, buf, sizeof buf);
    out.emplace_back(buf, buf + n);
  }
  return out;
}

// One station with the simulated handset powered up in test mode.
struct Bench {
  Bench() {
    sim::Profile p;
    p.think_ms = 0;
    p.boot_ms = 10;
    p.status_ms = 0;  // no status reports between the answers
    devices = std::make_unique<sim::SimDevices>(clock, p);
    platform = std::make_unique<JobPlatform>(JobPlatform{clock, env, *devices, 1, "."});
    jobs = std::make_unique<Jobs>(*platform, null_out, null_out, false);
    up = jobs->power_up("bench");
  }
  ~Bench() { jobs->sfa.sfa_close(); }

  PollClock clock;
  MapEnv env;  // LOG unset: log off
  NullBuf null_buf;
  std::ostream null_out{&null_buf};
  std::unique_ptr<sim::SimDevices> devices;
  std::unique_ptr<JobPlatform> platform;
  std::unique_ptr<Jobs> jobs;
  bool up = false;
};

Bench& bench() {
  static Bench b;
  return b;
}

// One frame out and its whole answer back through the open port.
bool round_trip(Bench& b, const Frame& f) {
  SerialPort& port = b.jobs->sfa.port().serial();
  port.write_bytes(f.data(), f.size());
  port.drain();
  std::vector<int> got;
  const int64_t deadline = b.clock.now_ms() + 5000;
  size_t need = 3;
  while (got.size() < need) {
    if (port.bytes_waiting() == 0) {
      if (b.clock.now_ms() > deadline) return false;
      b.clock.wait_until(deadline);
      continue;
    }
    got.push_back(port.read_byte());
    if (got.size() == 3) need = 3 + static_cast<size_t>(got[2]);
  }
  return true;
}

// Each iteration: the station's 151 reads, then the 151 bare round trips, so
// drift falls on both sides alike. Counters per backup: station_ms, bare_ms
// (wall time) and their ratio; the Time column is the station's time.
void BM_BackupReads(benchmark::State& state) {
  Bench& b = bench();
  if (!b.up) return state.SkipWithError("the simulated handset did not power up");
  static const std::vector<Frame> frames = backup_reads();
  using Steady = std::chrono::steady_clock;
  std::vector<int> values;
  std::string failure;
  TrimForm form = TrimForm::kOneByte;  // the handset's, asked once outside the timing
  if (read_trim_form(b.jobs->sfa, &form) != Sfa::kDone) return state.SkipWithError("no product type");
  double station_s = 0, bare_s = 0;
  for (auto _ : state) {
    const auto t0 = Steady::now();
    if (!b.jobs->trim.read_items(form, &values, &failure)) return state.SkipWithError(failure.c_str());
    const auto t1 = Steady::now();
    for (const Frame& f : frames)
      if (!round_trip(b, f)) return state.SkipWithError("no answer");
    const auto t2 = Steady::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(s);
    station_s += s;
    bare_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["station_ms"] = station_s / n * 1e3;
  state.counters["bare_ms"] = bare_s / n * 1e3;
  state.counters["ratio"] = station_s / bare_s;
}

BENCHMARK(BM_BackupReads)->UseManualTime()->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto& [name, f] : reporter.figures) {
    if (name.rfind("BM_BackupReads", 0) != 0 || !f.count("ratio")) continue;
    constexpr double kTarget = 1.3;
    const double ratio = f["ratio"];
    std::printf("trim backup reads, log off: %.1f ms, bare %.1f ms: %.2fx (target %.1fx) %s\n", f["station_ms"],
                f["bare_ms"], ratio, kTarget, ratio <= kTarget ? "ok" : "OVER");
    return ratio <= kTarget ? 0 : 1;
  }
  return 0;
}
