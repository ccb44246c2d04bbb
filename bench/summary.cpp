// --summary with its totals over a records directory of 1 000 and of
// 100 000 session files, against reading the same files the way cat does
// (each opened, read in 128 KB blocks to its end, written to /dev/null,
// closed). Each iteration is one cat pass then one summary pass, so drift
// falls on both alike; the page cache is warmed first, as it is for a
// technician who runs it twice.
//
// Three sessions in four are runs of one test plan (schema 2: the plan event,
// six steps, one of them tried twice in some runs), each unit tested twice
// (a retest); the fourth is a screen session of its own handset.
//
// Reported per size: summary_ms and cat_ms (wall time of one pass), ratio,
// and peak_bytes: the highest heap memory in use during the summary above
// what was in use before it (a counting allocator). Targets: ratio at most 4
// at 100 000 files; the peak growing by at most 100 bytes a session plus 64
// a distinct plan and IMEI from 1 000 to 100 000 files.
//
// The directories are made once in $TMPDIR (default /tmp; about 150 MB for
// the larger), in an order unlike the sessions' times, and removed at the end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "counting_alloc.h"
#include "peer.h"
#include "ratio_reporter.h"
#include "record/stamp.h"
#include "record/summary.h"

namespace {

namespace fs = std::filesystem;

// Output that goes nowhere, as when the summary is piped to a pager that
// keeps up.
class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One ordinary screen session: power-up, identity, a few commands, a folded
// second of RSSI, a trim write, the save, the end (about 1.5 KB).
std::string session_text(const std::string& imei, const std::string& t) {
  std::string s = R"({"t":")" + t + R"(","event":"session","version":"1.4.0","bench":"bench-07","device":"/dev/ttyUSB0","mode":"test-set"})" "\n";
  const char* commands[] = {"TEST_MODE_ACK", "ENAB_TI_SCR", "GET_SW_VER", "GET_IMEI", "GET_PNUM1", "SET_PL5"};
  for (const char* c : commands)
    s += R"({"t":")" + t + R"(","event":"command","name":")" + c +
         R"(","frame":"00 80 01 71","data":"","result":"ack","reply":"00 80 02 1A 2C"})" "\n";
  s += R"({"t":")" + t + R"(","event":"identity","imei":")" + imei +
       R"(","sw_version":"KR7Q01/23/07/R0150B","product_1":"PN-1","product_2":"PN-2","station_info":"ST1","product_type":"KR7Q-B2","trim_form":"two-byte"})" "\n";
  s += R"({"t":")" + t + R"J(","event":"measurement","item":"RSSI (dBm)","unit":"dBm","count":412,"first":-88.0,"last":-87.5,"min":-89.0,"max":-86.5,"mean":-87.81,"commands":412})J" "\n";
  s += R"({"t":")" + t + R"(","event":"trim_write","item":"PL5 GAIN GSM","value":"7","bytes":"00 80 04 A1 10 1C 00","result":"ack","code":1})" "\n";
  s += R"({"t":")" + t + R"(","event":"save","result":"ack","code":1})" "\n";
  s += R"({"t":")" + t + R"(","event":"end","how":"power-off"})" "\n";
  return s;
}

// One run of a test plan as the station records it (schema 2), about 3 KB:
// a failing run fails its RSSI step; retried: the battery step passed only
// on its second attempt.
std::string plan_run_text(const std::string& imei, const std::string& t, bool fails, bool retried) {
  std::string s = R"({"t":")" + t + R"(","event":"session","version":"1.4.0","bench":"bench-07","device":"/dev/ttyUSB0","mode":"test-set","schema":2,"id":"0b7f3c1e-2a4d-4c5e-9f10-1234567890ab","operator":"ann","job":"run"})" "\n";
  s += R"({"t":")" + t + R"(","event":"plan","name":"KR7Q bench check","file":"bench-check.toml","sha256":"3f1c9a0b7e21d4c5a6b7c8d9e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3","steps":6})" "\n";
  const char* commands[] = {"TEST_MODE_ACK", "ENAB_TI_SCR", "GET_SW_VER", "GET_IMEI"};
  for (const char* c : commands)
    s += R"({"t":")" + t + R"(","event":"command","name":")" + c +
         R"(","frame":"00 80 01 71","data":"","result":"ack","reply":"00 80 02 1A 2C"})" "\n";
  s += R"({"t":")" + t + R"(","event":"identity","imei":")" + imei +
       R"(","sw_version":"KR7Q01/23/07/R0150B","product_1":"PN-1","product_2":"PN-2","station_info":"ST1","product_type":"KR7Q-B2","trim_form":"two-byte"})" "\n";
  const auto step = [&](int n, const char* name, const char* verdict, int attempt) {
    s += R"({"t":")" + t + R"(","event":"step","number":)" + std::to_string(n) + R"(,"name":")" + name +
         R"(","kind":"measure","verdict":")" + verdict +
         R"(","value_text":"-88.0 dBm","limits_text":"-100.0 .. -70.0 dBm","value":-88.0,"unit":"dBm","low":-100.0,"high":-70.0,"raw":"2C","attempt":)" +
         std::to_string(attempt) + R"(,"ms":21})" "\n";
  };
  step(1, "identity", "pass", 1);
  step(2, "RSSI", fails ? "fail" : "pass", 1);
  step(3, "EPROM checksum", "pass", 1);
  if (retried) step(4, "battery voltage", "fail", 1);
  step(4, "battery voltage", "pass", retried ? 2 : 1);
  step(5, "channel 62", "pass", 1);
  step(6, "power level 5", "pass", 1);
  s += R"({"t":")" + t + R"(","event":"verdict","plan":"KR7Q bench check","verdict":")" + (fails ? "fail" : "pass") +
       R"(","status":)" + (fails ? "4" : "0") + R"(,"first_failed":")" + (fails ? "RSSI" : "") + R"(","first_fail":")" +
       (fails ? "RSSI" : "") + R"(","first_error":"","counts":{"pass":6,"fail":0,"error":0,"not-run":0}})" "\n";
  s += R"({"t":")" + t + R"(","event":"end","how":"power-off"})" "\n";
  return s;
}

// Session i: three in four a plan run, each unit's two runs (first failing
// one time in five) apart in time; the fourth a screen session.
std::string imei_of(int i) { return "3537" + std::to_string(100000000000LL + (i % 4 == 3 ? i : i / 2)); }
std::string text_of(int i, const std::string& stamp) {
  if (i % 4 == 3) return session_text(imei_of(i), stamp);
  return plan_run_text(imei_of(i), stamp, i % 10 == 0, i % 7 == 0);
}
// The distinct IMEIs among the first n sessions.
int64_t distinct_imeis(int n) {
  std::set<std::string> imeis;
  for (int i = 0; i < n; ++i) imeis.insert(imei_of(i));
  return static_cast<int64_t>(imeis.size());
}

// A directory of n session files, made once.
fs::path records_dir(int n) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("kr7q-bench-summary-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(n));
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const int64_t t0 = 1797933600000LL;  // 2026-12-22 10:00 UTC; a session every 9 minutes
  for (const int i : order) {
    const int64_t ms = t0 + int64_t{i} * 540000;
    const std::string name = imei_of(i) + "-" + kr7q::file_stamp(ms) + ".jsonl";
    const std::string text = text_of(i, kr7q::utc_stamp(ms));
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      bench::fail("cannot write the records directory " + dir.string());
    ::close(fd);
  }
  return dir;
}

// What cat does with every file of the directory.
void cat_all(const fs::path& dir, int null_fd) {
  static std::vector<char> buf(128 * 1024);
  DIR* d = ::opendir(dir.c_str());
  if (!d) bench::fail("cannot read " + dir.string());
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) (void)!::write(null_fd, buf.data(), static_cast<size_t>(n));
    ::close(fd);
  }
  ::closedir(d);
}

void BM_Summary(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path dir = records_dir(n);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  NullBuf null_buf;
  std::ostream out(&null_buf), err(&null_buf);
  // Warm the page cache and the directory's entries.
  cat_all(dir, null_fd);
  kr7q::print_summary(dir.string(), out, err);
  int64_t summary_ns = 0, cat_ns = 0, peak = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::now_ns();
    cat_all(dir, null_fd);
    cat_ns += bench::now_ns() - c0;
    const int64_t base = g_live.load();
    g_peak = base;
    const int64_t t0 = bench::now_ns();
    if (kr7q::print_summary(dir.string(), out, err) != 0) state.SkipWithError("the summary failed");
    const int64_t t1 = bench::now_ns();
    peak = std::max(peak, g_peak.load() - base);
    summary_ns += t1 - t0;
    state.SetIterationTime(static_cast<double>(t1 - t0) / 1e9);
  }
  ::close(null_fd);
  const double it = static_cast<double>(state.iterations());
  state.counters["summary_ms"] = static_cast<double>(summary_ns) / it / 1e6;
  state.counters["cat_ms"] = static_cast<double>(cat_ns) / it / 1e6;
  state.counters["ratio"] = static_cast<double>(summary_ns) / static_cast<double>(cat_ns);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

BENCHMARK(BM_Summary)->Arg(1000)->UseManualTime()->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Arg(100000)->UseManualTime()->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const int n : {1000, 100000}) fs::remove_all(records_dir(n));

  const auto figures = [&](const char* name) -> std::map<std::string, double>* {
    for (auto& [run, f] : reporter.figures)
      if (run.rfind(name, 0) == 0) return &f;
    return nullptr;
  };
  auto* small = figures("BM_Summary/1000/");
  auto* large = figures("BM_Summary/100000/");
  if (!small || !large) return 2;
  int status = 0;
  for (auto* f : {small, large}) {
    std::printf("summary of %s files: %.1f ms, cat %.1f ms: %.2fx%s; peak heap %.0f bytes\n",
                f == small ? "1 000" : "100 000", (*f)["summary_ms"], (*f)["cat_ms"], (*f)["ratio"],
                f == large ? ((*f)["ratio"] <= 4 ? " (target 4x) ok" : " (target 4x) OVER") : "",
                (*f)["peak_bytes"]);
  }
  // The bound: 100 bytes a session and 64 a distinct IMEI (one plan in both).
  const double more_imeis = static_cast<double>(distinct_imeis(100000) - distinct_imeis(1000));
  const double allowed = 100.0 * 99000 + 64.0 * more_imeis;
  const double grown = (*large)["peak_bytes"] - (*small)["peak_bytes"];
  std::printf("peak heap growth: %.0f bytes from 1 000 to 100 000 files (%.1f a session), bound %.0f "
              "(100 a session + 64 for each of %.0f more IMEIs) %s\n",
              grown, grown / 99000.0, allowed, more_imeis, grown <= allowed ? "ok" : "OVER");
  if ((*large)["ratio"] > 4 || grown > allowed) status = 1;
  return status;
}
