// A test plan's 50 steps against the bare round trips of the same frames,
// over pseudo-terminal pairs through the real port backend.
//
// The station: run_plan_steps of a plan of 50 steps (measurements and sends:
// RSSI, SET_PL5, CHG_CH, an ADC line, the mobile status), each step's
// exchange through the plan's handset adapter, its reading decoded and held
// against its limits, its line formatted; the log and the records off. The
// power-up and pauses are left out: the link is taken as up, and a peer
// thread on the far end answers every whole frame at once. The bare round
// trips write the same 50 frames to a pair of their own, answered by the same
// kind of peer, and read each answer back, one after the other.
//
// Each iteration is the plan's 50 steps followed by the 50 bare round trips,
// so drift falls on both alike; five repetitions, medians compared. Counters
// per plan: station_us, bare_us, ratio, cpu_us, bare_cpu_us. Aim: ratio at
// most 1.3.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "trimproc/backup_file.h"
#include "link/dictionary.h"
#include "peer.h"
#include "plan/handset_adapter.h"
#include "plan/plan.h"
#include "plan/plan_runner.h"
#include "platform/fake_env.h"
#include "platform/poll_clock.h"
#include "platform/posix_serial.h"

namespace {

using namespace kr7q;
using bench::BareSide;
using bench::Peer;
using Frame = std::vector<uint8_t>;

constexpr int kSteps = 50;

// Output nobody reads.
struct NullBuf : std::streambuf {
  int overflow(int c) override { return c; }
};

// The frames of the plan's steps, in order, as they go on the wire.
std::vector<Frame> step_frames(const Plan& p) {
  std::vector<Frame> out;
  for (const PlanStep& s : p.steps) {
    uint8_t buf[16];
    const int n = prefix_bytes(gsm_hh[find_command(s.command.c_str())].useri, buf, sizeof buf);
    Frame f(buf, buf + n);
    f.insert(f.end(), s.data.begin(), s.data.end());
    out.push_back(f);
  }
  return out;
}

bool read_file(const std::string& path, std::string* text, std::string* error) {
  return read_small_file(path, 1 << 20, text, error);
}

void BM_PlanSteps(benchmark::State& state) {
  Plan plan;
  std::vector<std::string> errors;
  if (!check_plan("bench.toml", bench::fifty_step_plan(), {false, read_file}, &plan, &errors))
    return state.SkipWithError(errors.front().c_str());
  Peer peer(false);
  BareSide bare(false, step_frames(plan));
  MapEnv env;  // no LOG: the log is off
  PollClock clock;
  PosixSerialDevices devices(clock, peer.slave_path());
  NullBuf null_buf;
  std::ostream null_out(&null_buf);
  JobPlatform platform{clock, env, devices, 1, "."};
  PlanHandset handset(platform, null_out, null_out, false);
  if (!handset.open_link_as_up(1)) bench::fail("the port backend did not open the pseudo-terminal");

  int64_t st_ns = 0, st_cpu = 0, bare_ns = 0, bare_cpu = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::thread_cpu_ns(), t0 = bench::now_ns();
    if (run_plan_steps(plan, handset, nullptr, null_out) != kPlanPass) return state.SkipWithError("a step failed");
    const int64_t t1 = bench::now_ns();
    st_cpu += bench::thread_cpu_ns() - c0;
    st_ns += t1 - t0;
    state.SetIterationTime(static_cast<double>(t1 - t0) / 1e9);
    bare.run(1, &bare_ns, &bare_cpu);
  }
  handset.finish();
  const double n = static_cast<double>(state.iterations());
  if (n == 0 || bare_ns == 0) return;
  state.counters["station_us"] = static_cast<double>(st_ns) / n / 1000;
  state.counters["bare_us"] = static_cast<double>(bare_ns) / n / 1000;
  state.counters["ratio"] = static_cast<double>(st_ns) / static_cast<double>(bare_ns);
  state.counters["cpu_us"] = static_cast<double>(st_cpu) / n / 1000;
  state.counters["bare_cpu_us"] = static_cast<double>(bare_cpu) / n / 1000;
}

BENCHMARK(BM_PlanSteps)->UseManualTime()->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  if (!run_benchmarks(argc, argv, &reporter)) return 1;
  std::map<std::string, double>* f = reporter.ratio_figures("BM_PlanSteps");
  if (f == nullptr) return 2;
  constexpr double kTarget = 1.3;
  const double ratio = (*f)["ratio"];
  std::printf("a plan's %d steps, log off: %.0f us, bare %.0f us: %.2fx (target %.1fx) %s; CPU %.0f us, bare %.0f us\n",
              kSteps, (*f)["station_us"], (*f)["bare_us"], ratio, kTarget, ratio <= kTarget ? "ok" : "OVER",
              (*f)["cpu_us"], (*f)["bare_cpu_us"]);
  return ratio <= kTarget ? 0 : 1;
}
