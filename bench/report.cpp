// The yield and calibration report over a records directory of 1 000 and of
// 100 000 plan-run sessions (schema 2), against cat of the same files
// (find DIR -name '*.jsonl' -print0 | xargs -0 cat > /dev/null, the page
// cache warm). Each iteration is one cat pass, then one report pass: every
// file read, the figures gathered and the HTML page written (thrown away).
//
// Reported per size: report_ms, cat_ms, their ratio (target at most 5 at
// 100 000 sessions), and peak_bytes: the highest heap in use during the report
// above what was in use before it (a counting allocator). The sessions come
// from the same 500 handsets on two benches with one plan, so a report whose
// memory grew with the sessions or the events would show it: the target is a
// growth of under 2 bytes a session from 1 000 to 100 000.
//
// The directories are made once in $TMPDIR (default /tmp; about 250 MB for
// the larger) and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>

#include "counting_alloc.h"
#include "peer.h"
#include "ratio_reporter.h"
#include "record/stamp.h"
#include "report/aggregate.h"
#include "report/record_files.h"
#include "report/render.h"

namespace {

namespace fs = std::filesystem;

class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One plan run as the station writes it: session, plan, the power-up's
// commands, identity, four steps with their readings, verdict, end (about
// 2.3 KB).
std::string plan_run(int i, int64_t ms) {
  const std::string t = R"({"t":")" + kr7q::utc_stamp(ms) + R"(",)";
  const std::string imei = std::to_string(354000000000000LL + (i % 500) * 7);
  const double rssi = -88.0 + (i % 97) * 0.1;
  const int batt = 3650 + (i * 37) % 120;
  const bool fail = i % 23 == 0;
  std::string s = t + R"("event":"session","version":"1.0.0","bench":")" + (i % 2 ? "bench-B" : "bench-A") +
                  R"(","device":"/dev/ttyUSB0","mode":"test-set","schema":2,"id":"6f1c2a9e-4b1d-4c8e-9a3f-)" +
                  std::to_string(100000000000LL + i) + R"(","operator":"anna","job":"run"})" "\n";
  s += t + R"("event":"plan","name":"KR7Q bench check","file":"bench-check.toml","sha256":"3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b","steps":4})" "\n";
  for (const char* c : {"TEST_MODE_ACK", "ENAB_TI_SCR", "GET_SW_VER", "GET_IMEI", "GET_PNUM1", "GET_PNUM2"})
    s += t + R"("event":"command","name":")" + c +
         R"(","frame":"00 80 01 71","data":"","result":"ack","reply":"00 80 02 1A 2C"})" "\n";
  s += t + R"("event":"identity","imei":")" + imei +
       R"(","sw_version":"KR7Q012307R0150B","product_1":"NSE-8 0501234","product_2":"HW 0105 B2","station_info":"BENCH-01 2026","product_type":"KR7Q-B2","trim_form":"two-byte"})" "\n";
  s += t + R"("event":"step","number":1,"name":"identity","kind":"identify","verdict":"pass","value_text":")" + imei +
       R"(","limits_text":"imei ~ /^[0-9]{15}$/","value":")" + imei + R"(","attempt":1,"ms":180})" "\n";
  char buf[600];
  std::snprintf(buf, sizeof buf,
                R"("event":"step","number":2,"name":"RSSI","kind":"measure","verdict":"pass","value_text":"%.1f dBm","limits_text":"-100.0 .. -70.0 dBm","value":%.1f,"unit":"dBm","low":-100.0,"high":-70.0,"raw":"2C","attempt":1,"ms":12})",
                rssi, rssi);
  s += t + buf + "\n";
  std::snprintf(buf, sizeof buf,
                R"("event":"step","number":3,"name":"battery voltage","kind":"measure","verdict":"%s","value_text":"%d counts","limits_text":"3600 .. 3800 counts","value":%d,"unit":"counts","low":3600,"high":3800,"raw":"8A 0E","attempt":1,"ms":11})",
                fail ? "fail" : "pass", fail ? 3590 : batt, fail ? 3590 : batt);
  s += t + buf + "\n";
  s += t + R"("event":"step","number":4,"name":"SIM status","kind":"measure","verdict":"pass","value_text":"1","limits_text":"= 1","value":1,"equals":1,"raw":"01","attempt":1,"ms":10})" "\n";
  s += t + R"("event":"verdict","plan":"KR7Q bench check","verdict":")" + (fail ? "fail" : "pass") +
       R"(","status":)" + (fail ? "4" : "0") + R"(,"first_failed":")" + (fail ? "battery voltage" : "") +
       R"(","counts":{"pass":)" + (fail ? "3" : "4") + R"(,"fail":)" + (fail ? "1" : "0") +
       R"(,"error":0,"not-run":0}})" "\n";
  s += t + R"("event":"end","how":"power-off"})" "\n";
  return s;
}

fs::path records(int n) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir =
      fs::path(tmp ? tmp : "/tmp") / ("kr7q-bench-report-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  const int64_t t0 = 1797840000000LL;  // 2026-12-21 08:00 UTC; a run every 3 minutes
  for (int i = 0; i < n; ++i) {
    const int64_t ms = t0 + int64_t{i} * 180000;
    const std::string name = std::to_string(354000000000000LL + (i % 500) * 7) + "-" + kr7q::file_stamp(ms) + ".jsonl";
    const std::string text = plan_run(i, ms);
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      bench::fail("cannot write the records directory " + dir.string());
    ::close(fd);
  }
  return dir;
}

void cat_files(const fs::path& dir) {
  const std::string command = "find '" + dir.string() + "' -name '*.jsonl' -print0 | xargs -0 cat > /dev/null";
  if (std::system(command.c_str()) != 0) bench::fail("cat failed: " + command);
}

// One report pass; false when it failed.
bool report_pass(const fs::path& dir, std::ostream& out) {
  kr7q::report::Report report{kr7q::report::Filter{}};
  if (kr7q::report::read_record_dirs({dir.string()}, report, out) != 0) return false;
  const kr7q::report::ReportData d = report.data();
  kr7q::report::write_html(d, {"kr7q-station bench", dir.string(), 1797840000000LL}, out);
  return d.sessions > 0;
}

void BM_Report(benchmark::State& state) {
  const fs::path dir = records(static_cast<int>(state.range(0)));
  Discard discard;
  std::ostream out(&discard);
  cat_files(dir);
  report_pass(dir, out);
  int64_t report_ns = 0, cat_ns = 0, peak = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::now_ns();
    cat_files(dir);
    cat_ns += bench::now_ns() - c0;
    const int64_t base = g_live.load();
    g_peak = base;
    const int64_t t0 = bench::now_ns();
    if (!report_pass(dir, out)) state.SkipWithError("the report failed");
    const int64_t t1 = bench::now_ns();
    peak = std::max(peak, g_peak.load() - base);
    report_ns += t1 - t0;
    state.SetIterationTime(static_cast<double>(t1 - t0) / 1e9);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["report_ms"] = static_cast<double>(report_ns) / it / 1e6;
  state.counters["cat_ms"] = static_cast<double>(cat_ns) / it / 1e6;
  state.counters["ratio"] = static_cast<double>(report_ns) / static_cast<double>(cat_ns);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

BENCHMARK(BM_Report)->Arg(1000)->UseManualTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report)->Arg(100000)->UseManualTime()->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  if (!run_benchmarks(argc, argv, &reporter)) return 1;
  for (const int n : {1000, 100000}) fs::remove_all(records(n));
  std::map<std::string, double>* small = nullptr;
  std::map<std::string, double>* large = nullptr;
  for (auto& [name, f] : reporter.figures) {
    if (name.rfind("BM_Report/1000/", 0) == 0) small = &f;
    if (name.rfind("BM_Report/100000/", 0) == 0) large = &f;
  }
  if (!small || !large) return 2;
  for (auto* f : {small, large})
    std::printf("report of %s sessions: %.1f ms, cat %.1f ms: %.2fx%s; peak heap %.0f bytes\n",
                f == small ? "1 000" : "100 000", (*f)["report_ms"], (*f)["cat_ms"], (*f)["ratio"],
                f == large ? ((*f)["ratio"] <= 5 ? " (target 5x) ok" : " (target 5x) OVER") : "",
                (*f)["peak_bytes"]);
  const double growth = ((*large)["peak_bytes"] - (*small)["peak_bytes"]) / 99000.0;
  std::printf("peak heap growth: %.2f bytes a session from 1 000 to 100 000 (target under 2) %s\n", growth,
              growth < 2 ? "ok" : "OVER");
  return (*large)["ratio"] > 5 || growth >= 2 ? 1 : 0;
}
