// Command exchanges of the handset link against the bare round trips of the
// same bytes, over pseudo-terminal pairs through the real port backend.
//
// One exchange: the station sends "MEAS_RSSI" (00 80 01 71) through sfa_send
// and takes the answer 00 80 02 1A xx in sfa_ack_chk, with the log off and
// with the log on. A whole trim view: the station reads view 0 (the M channel
// group, 31 GET_TD_ reads, each answered with one value) and prints each row
// on the screen model, with the log off. A peer thread on the far end answers
// every whole frame at once. The bare round trips write the same frames to a
// pair of their own, answered by the same kind of peer, and read the answers
// back, one after the other, with nothing of the station in between.
//
// Each benchmark iteration is one block of the station's work followed by the
// same frames on the bare side, so machine drift falls on both alike.
// Reported per exchange (or per view): station and bare wall time
// (station_us, bare_us), their ratio, and each side's CPU time (cpu_us,
// bare_cpu_us, from the thread's CPU clock). Aim: ratio at most 1.3 with the
// log off, 2 with it on and 2 with the log, a session record and the frame
// trace all on; station CPU at most 2x the bare side's with the log off. This measures the link alone; bench/station_e2e measures the whole
// program with its terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/cons.h"
#include "link/dictionary.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "peer.h"
#include "platform/env.h"
#include "platform/fake_env.h"
#include "platform/keyboard.h"
#include "platform/poll_clock.h"
#include "platform/posix_serial.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "record/records.h"
#include "trim/trim_data.h"
#include "unit/bench.h"
#include "unit/unit.h"

namespace {

using namespace kr7q;
using bench::BareSide;
using bench::Peer;
using Frame = std::vector<uint8_t>;

constexpr int kBlock = 200;   // exchanges per side and iteration
constexpr int kTrimView = 0;  // the M channel group, GSM and DCS

// The frames of the trim view's reads, in order, as they go on the wire.
std::vector<Frame> trim_view_reads() {
  std::vector<Frame> out;
  const TrimView& v = TrimData::trim_views[kTrimView];
  for (const TrimItem& t : trim_items().subspan(static_cast<size_t>(v.first), static_cast<size_t>(v.n))) {
    const int i = find_command(t.get);
    uint8_t buf[16];
    const int n = prefix_bytes(gsm_hh[i].useri, buf, sizeof buf);
    out.emplace_back(buf, buf + n);
  }
  return out;
}

// Runs the iterations: each one the station's block (false: it failed), then
// bare_passes passes of the bare side. units: exchanges (or views) a block,
// what the figures are given per.
template <typename Block>
void interleaved(benchmark::State& state, Block station_block, BareSide& bare, int bare_passes, int units) {
  int64_t st_ns = 0, st_cpu = 0, bare_ns = 0, bare_cpu = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::thread_cpu_ns(), t0 = bench::now_ns();
    if (!station_block()) {
      state.SkipWithError("no answer");
      return;
    }
    const int64_t t1 = bench::now_ns();
    st_cpu += bench::thread_cpu_ns() - c0;
    st_ns += t1 - t0;
    state.SetIterationTime(static_cast<double>(t1 - t0) / 1e9 / units);
    bare.run(bare_passes, &bare_ns, &bare_cpu);
  }
  const double n = static_cast<double>(state.iterations()) * units;
  if (n == 0 || bare_ns == 0 || bare_cpu == 0) return;
  state.counters["station_us"] = static_cast<double>(st_ns) / n / 1000;
  state.counters["bare_us"] = static_cast<double>(bare_ns) / n / 1000;
  state.counters["ratio"] = static_cast<double>(st_ns) / static_cast<double>(bare_ns);
  state.counters["cpu_us"] = static_cast<double>(st_cpu) / n / 1000;
  state.counters["bare_cpu_us"] = static_cast<double>(bare_cpu) / n / 1000;
}

// range(0): 0 nothing written, 1 the ring log, 2 the ring log, a session
// record in progress and the frame trace.
void BM_Exchange(benchmark::State& state) {
  const bool log_on = state.range(0) != 0;
  const bool records_on = state.range(0) == 2;
  Peer peer(false);
  BareSide bare;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kr7q-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  MapEnv env;
  if (log_on) env.set("LOG", "64, C:\\BENCH.LOG");  // a 64 KB ring
  PollClock clock;
  PosixSerialDevices devices(clock, peer.slave_path());
  {
    LogFile log(env, dir.string());
    log.log_file_open();
    Records records(clock);
    if (records_on) {
      RecordSettings rs;
      rs.records_dir = dir.string();
      rs.trace_path = (dir / "bench.trace").string();
      std::string error;
      if (!records.open(rs, &error)) bench::fail("the records could not be opened");
      records.session.begin(7);  // a session in progress: every command is recorded
    }
    Sfa sfa(clock, log, devices, &records);
    if (sfa.sfa_232_open(1, 7) != 1) bench::fail("the port backend did not open the pseudo-terminal");
    sfa.set_link_state(1, 0);  // link open in test mode, without a handset to power up
    const auto block = [&] {
      for (int i = 0; i < kBlock; ++i)
        if (sfa.sfa_send("MEAS_RSSI", 0) != 1) return false;
      return true;
    };
    const int64_t writes_before = log.writes(), wraps_before = log.wraps();
    interleaved(state, block, bare, kBlock, kBlock);
    if (log_on && state.iterations() > 0) {
      // A restart of the ring costs the batch it falls in one write more.
      const double n = static_cast<double>(state.iterations() * kBlock);
      state.counters["log_writes"] = static_cast<double>(log.writes() - writes_before) / n;
      state.counters["log_wraps"] = static_cast<double>(log.wraps() - wraps_before) / n;
    }
    sfa.sfa_232_close();
    sfa.set_link_state(0, -1);
    log.log_file_close();
  }
  std::filesystem::remove_all(dir);
}

// A file of n bytes on the disk (written and synced, as an old trace file is).
void fill_file(const std::filesystem::path& p, int64_t n) {
  static const std::vector<char> block(1 << 20, 'x');
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) bench::fail("cannot write " + p.string());
  for (int64_t done = 0; done < n;) {
    const auto chunk = static_cast<size_t>(std::min<int64_t>(n - done, static_cast<int64_t>(block.size())));
    if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) bench::fail("cannot write " + p.string());
    done += static_cast<int64_t>(chunk);
  }
  ::fdatasync(fd);
  ::close(fd);
}

// Exchanges with the frame trace on (10 MB files, two older kept) whose
// first exchange rotates it: before each iteration, outside its time, the
// trace is a line short of full and both older files are 10 MB, so the
// rotation drops a whole 10 MB file. Counter max_us: the slowest exchange of
// any iteration, rotating_us the exchange that rotated (the median over the
// iterations; target at most 2 ms), rotating_max_us its slowest, bare_max_us
// the slowest bare round trip beside them (what the machine's load alone
// costs now and then).
void BM_RotationExchange(benchmark::State& state) {
  constexpr int64_t kTraceBytes = 10LL * 1000 * 1000;
  Peer peer(false);
  BareSide bare;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kr7q-bench-rot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path trace = dir / "bench.trace";
  MapEnv env;  // no LOG: the log is off
  PollClock clock;
  PosixSerialDevices devices(clock, peer.slave_path());
  LogFile log(env);
  Records records(clock);
  Sfa sfa(clock, log, devices, &records);
  if (sfa.sfa_232_open(1, 7) != 1) bench::fail("the port backend did not open the pseudo-terminal");
  sfa.set_link_state(1, 0);
  int64_t worst = 0, bare_worst = 0, rotations = 0;
  std::vector<int64_t> rotating;
  for (auto _ : state) {
    records.trace.close();
    fill_file(dir / "bench.trace.1", kTraceBytes);
    fill_file(dir / "bench.trace.2", kTraceBytes);
    fill_file(trace, kTraceBytes - 40);
    std::string error;
    if (!records.trace.open(trace.string(), 2, kTraceBytes, &error)) bench::fail(error);
    int64_t total = 0;
    for (int i = 0; i < kBlock; ++i) {
      const int64_t t0 = bench::now_ns();
      if (sfa.sfa_send("MEAS_RSSI", 0) != 1) {
        state.SkipWithError("no answer");
        return;
      }
      const int64_t t = bench::now_ns() - t0;
      worst = std::max(worst, t);
      total += t;
      if (i == 0) rotating.push_back(t);  // its frame-sent line is the one past the limit
    }
    if (std::filesystem::file_size(trace) < kTraceBytes / 2) ++rotations;
    state.SetIterationTime(static_cast<double>(total) / 1e9 / kBlock);
    for (int i = 0; i < kBlock; ++i) {
      int64_t ns = 0, cpu = 0;
      bare.run(1, &ns, &cpu);
      bare_worst = std::max(bare_worst, ns);
    }
  }
  records.trace.close();
  sfa.sfa_232_close();
  sfa.set_link_state(0, -1);
  std::filesystem::remove_all(dir);
  std::sort(rotating.begin(), rotating.end());
  if (!rotating.empty()) {
    state.counters["rotating_us"] = static_cast<double>(rotating[rotating.size() / 2]) / 1000;
    state.counters["rotating_max_us"] = static_cast<double>(rotating.back()) / 1000;
  }
  state.counters["max_us"] = static_cast<double>(worst) / 1000;
  state.counters["bare_max_us"] = static_cast<double>(bare_worst) / 1000;
  state.counters["rotations"] = static_cast<double>(rotations);
  state.counters["iterations"] = static_cast<double>(state.iterations());
}

class Silent : public Speaker {
 public:
  void sound(int) override {}
  void nosound() override {}
};

void BM_TrimView(benchmark::State& state) {
  Peer peer(false);
  BareSide bare(false, trim_view_reads());
  MapEnv env;  // no LOG: the log is off
  PollClock clock;
  PosixSerialDevices devices(clock, peer.slave_path());
  Screen screen;
  NoKeys keys;  // the view's rows are read without a key press
  Silent speaker;
  const std::string root = ".";
  const int port = 1;
  LogFile log(env);
  Cons cons(screen, keys, clock);
  Sfa sfa(clock, log, devices);
  Session session(sfa, log, clock, port);
  Unit unit(cons, session);
  Bench bench{cons, session, log, unit, clock, speaker, root};
  TrimData trim(bench);
  // The link open in test mode, without a handset to power up.
  if (!session.open_as_up(1)) bench::fail("the port backend did not open the pseudo-terminal");
  const TrimView& v = TrimData::trim_views[kTrimView];
  cons.win_open(v.x, v.y, v.dx, v.dy);
  interleaved(state, [&] { return trim.read_view_rows(kTrimView) == v.n; }, bare, 1, 1);
  cons.win_close();
  sfa.sfa_232_close();
  sfa.set_link_state(0, -1);
}

// The time column is the station's wall time per exchange (per view for the
// trim view; manual time). Round trips take tens of microseconds and depend on
// how soon the kernel wakes each side, so each benchmark runs five times and
// the medians are compared.
BENCHMARK(BM_Exchange)->Arg(0)->ArgName("log")->UseManualTime()->Iterations(25)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Exchange)->Arg(1)->ArgName("log")->UseManualTime()->Iterations(25)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Exchange)->Arg(2)->ArgName("log")->UseManualTime()->Iterations(25)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TrimView)->UseManualTime()->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RotationExchange)->UseManualTime()->Iterations(7);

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
    double cpu_target;  // 0: none
  } rows[] = {{"BM_Exchange/log:0", "link exchange, log off", 1.3, 2.0},
              {"BM_Exchange/log:1", "link exchange, log on ", 2.0, 1.3},
              {"BM_Exchange/log:2", "link exchange, log, records and trace on", 2.0, 0},
              {"BM_TrimView", "trim view 0, log off  ", 1.3, 2.0}};
  for (const auto& row : rows) {
    // Run names go on with the iteration and repetition counts.
    const auto it = std::find_if(reporter.figures.begin(), reporter.figures.end(),
                                 [&](const auto& kv) { return kv.first.rfind(row.name, 0) == 0; });
    if (it == reporter.figures.end() || !it->second.count("ratio")) continue;
    auto& f = it->second;
    const double ratio = f["ratio"];
    const double cpu = f["cpu_us"] / f["bare_cpu_us"];
    const bool cpu_over = row.cpu_target > 0 && cpu > row.cpu_target;
    char cpu_note[40] = "";
    if (row.cpu_target > 0)
      std::snprintf(cpu_note, sizeof cpu_note, " (target %.1fx) %s", row.cpu_target, cpu_over ? "OVER" : "ok");
    std::printf("%s: %.1f us, bare %.1f us: %.2fx (target %.1fx) %s; CPU %.1f us, bare %.1f us: %.2fx%s\n", row.what,
                f["station_us"], f["bare_us"], ratio, row.target, ratio <= row.target ? "ok" : "OVER", f["cpu_us"],
                f["bare_cpu_us"], cpu, cpu_note);
    if (ratio > row.target || cpu_over) status = 1;
    if (f.count("log_writes")) {
      const double writes = f["log_writes"] - f["log_wraps"];
      const bool writes_over = writes > 2.0001;
      std::printf("  log writes an exchange: %.2f (target at most 2) %s; with the ring's restarts %.3f\n", writes,
                  writes_over ? "OVER" : "ok", f["log_writes"]);
      if (writes_over) status = 1;
    }
  }
  for (const auto& [name, f] : reporter.figures) {
    if (name.rfind("BM_RotationExchange", 0) != 0) continue;
    const bool over = f.at("rotating_us") > 2000 || f.at("rotations") < f.at("iterations");
    std::printf("exchange that rotates the trace (%.0f rotations): median %.0f us, slowest %.0f us (target at most "
                "2000 us) %s; slowest exchange of all %.0f us, slowest bare %.0f us\n",
                f.at("rotations"), f.at("rotating_us"), f.at("rotating_max_us"), over ? "OVER" : "ok",
                f.at("max_us"), f.at("bare_max_us"));
    if (over) status = 1;
  }
  return status;
}
