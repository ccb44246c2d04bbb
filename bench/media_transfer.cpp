// A media record file sent to the simulated handset on the test clock, as
// Shift-F5 MULTI MEDIA DATA sends it (send_media): files of 10, 1 000 and
// 100 000 records. Reported per size: the time per record and the peak of heap
// memory in use during the transfer above what was in use before it (a
// counting allocator); and, on its own, the fixed cost of a transfer: opening
// the file with its path checks. After the run the sizes are compared (aim:
// the time per record, the opening aside, within 10 % of the fastest; the same
// peak memory for every size: the file is read as it is sent, never loaded
// whole). Exits 1 when an aim is missed.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <new>
#include <string>
#include <unistd.h>

#include "console/cons.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/dos_path.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "platform/fake_keyboard.h"
#include "platform/fake_speaker.h"
#include "platform/screen.h"
#include "service/custom_menus.h"
#include "service/mobile_variant.h"
#include "sim/handset.h"
#include "sim/sim_handset.h"
#include "unit/bench.h"
#include "unit/unit.h"

#include "counting_alloc.h"

namespace {

using namespace kr7q;

// The station's side of a powered handset in test mode, with a media file of
// `records` records (the last one ends the block) under a drive root of its own.
class MediaBench {
 public:
  explicit MediaBench(int records) {
    root_ = std::filesystem::temp_directory_path() /
            ("kr7q-media-bench-" + std::to_string(::getpid()) + "-" + std::to_string(records));
    std::filesystem::create_directories(root_ / "GSM" / "MEDIA");
    drive_root_ = root_.string();
    std::ofstream f(root_ / "GSM" / "MEDIA" / "BENCH.DST");
    for (int i = 1; i < records; ++i) f << "06 EC 02 11 22 33 44\n";
    f << "06 EC 07 11 22 33 44\n";
    f.close();
    clock_.set_limit_ms(int64_t{1} << 50);
    cons_.text_init();
    cons_.clear_pane();
    // What the handset receives is not kept: only the station's memory counts.
    devices_.handset().keep_frames(false);
    ok_ = unit_.sfa_power_on(7) == 1;
  }
  ~MediaBench() {
    sfa_.sfa_close();
    std::filesystem::remove_all(root_);
  }
  bool powered() const { return ok_; }
  int send() { return custom_.send_media("BENCH"); }
  // Opens the file as send_media does, reads its first buffer and closes it,
  // without sending anything.
  bool open_only() {
    std::string path, error;
    const int fd = open_dos_file("C:\\GSM\\MEDIA\\BENCH.DST", drive_root_, FileAccess::kRead, &path, &error);
    if (fd < 0) return false;
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in);
    std::istream in(&file);
    return in.rdbuf()->sgetc() != std::char_traits<char>::eof();
  }

 private:
  std::filesystem::path root_;
  std::string drive_root_;
  FakeClock clock_;
  Screen screen_;
  FakeKeyboard keys_{clock_};
  FakeSpeaker speaker_{clock_};
  MapEnv env_;
  LogFile log_{env_};
  sim::SimDevices devices_{clock_};
  Cons cons_{screen_, keys_, clock_};
  Sfa sfa_{clock_, log_, devices_};
  int port_ = 1;
  Session session_{sfa_, log_, clock_, port_};
  Unit unit_{cons_, session_};
  Bench bench_{cons_, session_, log_, unit_, clock_, speaker_, drive_root_};
  MobileVariant variant_{bench_};
  CustomMenus custom_{bench_, variant_};
  bool ok_ = false;
};

void BM_SendMedia(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  MediaBench bench(records);
  if (!bench.powered()) {
    state.SkipWithError("the simulated handset did not power up");
    return;
  }
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t base = g_live.load();
    g_peak = base;
    if (bench.send() != 1) {
      state.SkipWithError("the transfer did not complete");
      return;
    }
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["per_record"] =
      benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
// The fixed cost of a transfer: the file's path mapped and checked (no "..",
// no links, a regular file), the file opened, its first buffer read, closed.
void BM_OpenMediaFile(benchmark::State& state) {
  MediaBench bench(1);
  for (auto _ : state)
    if (!bench.open_only()) state.SkipWithError("the file did not open");
}
BENCHMARK(BM_OpenMediaFile)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A short transfer is easily disturbed by other work on the machine: five
// repetitions of each, medians compared.
BENCHMARK(BM_SendMedia)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->ArgName("records")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints as usual and keeps each size's median time per record and peak
// memory (or a single run's, when run without repetitions).
class SizeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || !(median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))) continue;
      if (r.run_name.function_name == "BM_OpenMediaFile") open_s = r.GetAdjustedCPUTime() * 1e-6;
      const auto per = r.counters.find("per_record"), peak = r.counters.find("peak_bytes");
      if (per != r.counters.end() && peak != r.counters.end()) rows[r.run_name.args] = {per->second.value, peak->second.value};
    }
  }
  struct Row {
    double per_record_s;
    double peak_bytes;
  };
  std::map<std::string, Row> rows;
  double open_s = 0;  // the file's opening, in seconds
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SizeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.rows.size() < 2) return 0;

  // A transfer costs one opening of the file (its path checked) and then the
  // same for every record: the time per record is compared with the opening
  // taken out, and shown with it.
  const auto records_of = [](const std::string& args) { return std::atof(args.c_str() + args.find(':') + 1); };
  const auto per_record = [&](const std::string& args, const SizeReporter::Row& row) {
    const double n = records_of(args);
    return n > 0 ? (row.per_record_s * n - reporter.open_s) / n : row.per_record_s;
  };
  double fastest = 1e30, low = 1e30, high = 0;
  for (const auto& [size, row] : reporter.rows) {
    fastest = std::min(fastest, per_record(size, row));
    low = std::min(low, row.peak_bytes);
    high = std::max(high, row.peak_bytes);
  }
  std::printf("opening the file (path checks, open, first read, close): %.1f us a transfer\n", reporter.open_s * 1e6);
  int status = 0;
  for (const auto& [size, row] : reporter.rows) {
    const double ratio = per_record(size, row) / fastest;
    std::printf("%-16s %7.2f us a record with the opening, %7.2f us without (%.2fx the fastest), peak %6.0f bytes\n",
                size.c_str(), row.per_record_s * 1e6, per_record(size, row) * 1e6, ratio, row.peak_bytes);
    if (ratio > 1.10) status = 1;
  }
  const bool flat = high - low <= 1024;
  std::printf("time per record within 10%%: %s; memory flat (peaks within 1 KB): %s\n", status ? "NO" : "yes",
              flat ? "yes" : "NO");
  if (!flat) status = 1;
  return status;
}
