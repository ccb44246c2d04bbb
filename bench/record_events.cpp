// The cost of what the session record and the frame trace add to one command
// exchange: one command event, and the trace lines of the frame sent and of
// its acknowledgement. Compare with the bare round trip of link_exchange (tens
// of microseconds): these must stay a small part of it.
//
// And an hour of continuous RSSI at the line's rate, on a clock of its own
// (simulated time): each exchange's MEAS_RSSI command and reading go to the
// session record as the measurement loop gives them, one exchange every
// (4 + 5 bytes) x 191 us, 1.72 ms, as on the wire at 57 600 baud. Targets: the
// record under 1 MB, the record's CPU under 2 us an exchange.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "peer.h"
#include "ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/poll_clock.h"
#include "record/records.h"
#include "sim/handset.h"

namespace {

using namespace kr7q;

const uint8_t kCommand[5] = {0x00, 0x80, 0x02, 0x72, 0x05};
const uint8_t kAck[4] = {0x00, 0x80, 0x01, 0x10};

// Records and trace in a fresh directory, a session in progress.
struct OpenRecords {
  explicit OpenRecords(Clock& clock) : records(clock) {
    dir = std::filesystem::temp_directory_path() / ("kr7q-bench-rec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    RecordSettings rs;
    rs.records_dir = dir.string();
    rs.trace_path = (dir / "bench.trace").string();
    std::string error;
    if (!records.open(rs, &error)) {
      std::fprintf(stderr, "record_events: %s\n", error.c_str());
      std::exit(2);
    }
    records.session.begin(7);
  }
  ~OpenRecords() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  Records records;
};

void BM_CommandEvent(benchmark::State& state) {
  PollClock clock;
  OpenRecords r(clock);
  CommandRecord c{"SET_PL5", kCommand, sizeof kCommand, "ack"};
  for (auto _ : state) r.records.session.command(c);
}

void BM_TraceLinesOfOneExchange(benchmark::State& state) {
  PollClock clock;
  OpenRecords r(clock);
  for (auto _ : state) {
    r.records.trace.frame_sent("SET_PL5", kCommand, sizeof kCommand);
    r.records.trace.frame_received(kAck, sizeof kAck);
  }
}

// Time that moves only when the benchmark moves it, to the microsecond.
class StepClock : public Clock {
 public:
  int64_t now_ms() const override { return now_us_ / 1000; }
  int64_t now_us() const override { return now_us_; }
  LocalTime local_time() const override { return {}; }
  void wait_until(int64_t) override {}
  void step(int64_t us) { now_us_ += us; }

 private:
  int64_t now_us_ = 1797933600000LL * 1000;
};

constexpr int64_t kExchangeUs = (4 + 5) * sim::kByteUs;  // MEAS_RSSI and its answer on the wire
constexpr int64_t kHourUs = 3600LL * 1000 * 1000;

// One iteration: an hour of continuous RSSI. Counters: record_bytes (the
// file's size), cpu_us_per_exchange, exchanges.
void BM_ContinuousRssiHour(benchmark::State& state) {
  const uint8_t meas[] = {0x00, 0x80, 0x01, 0x71};
  uint8_t answer[] = {0x00, 0x80, 0x02, 0x1A, 0x2C};
  int64_t bytes = 0, exchanges = 0, cpu_ns = 0;
  for (auto _ : state) {
    StepClock clock;
    OpenRecords r(clock);
    SessionRecord& rec = r.records.session;
    rec.begin_series("RSSI (dBm)", "MEAS_RSSI", "dBm");
    CommandRecord c{"MEAS_RSSI", meas, sizeof meas, "ack"};
    c.reply = answer;
    c.reply_len = sizeof answer;
    const int64_t c0 = bench::thread_cpu_ns();
    int64_t n = 0;
    for (int64_t t = 0; t < kHourUs; t += kExchangeUs, ++n) {
      answer[4] = static_cast<uint8_t>(0x28 + n % 9);  // the reading moves
      rec.command(c);
      rec.series_value(-110.0 + answer[4] / 2.0);
      clock.step(kExchangeUs);
    }
    rec.end_series();
    cpu_ns += bench::thread_cpu_ns() - c0;
    exchanges += n;
    rec.end();
    bytes = static_cast<int64_t>(std::filesystem::file_size(rec.path()));
  }
  state.counters["record_bytes"] = static_cast<double>(bytes);
  state.counters["exchanges"] = static_cast<double>(exchanges) / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_exchange"] = static_cast<double>(cpu_ns) / static_cast<double>(exchanges) / 1000;
}

BENCHMARK(BM_CommandEvent);
BENCHMARK(BM_TraceLinesOfOneExchange);
BENCHMARK(BM_ContinuousRssiHour)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto& [name, f] : reporter.figures) {
    if (name.rfind("BM_ContinuousRssiHour", 0) != 0) continue;
    const bool size_ok = f["record_bytes"] < 1e6, cpu_ok = f["cpu_us_per_exchange"] < 2;
    std::printf("an hour of continuous RSSI (%.0f exchanges): record %.0f KB (target under 1 MB) %s; record CPU "
                "%.3f us an exchange (target under 2 us) %s\n",
                f["exchanges"], f["record_bytes"] / 1000, size_ok ? "ok" : "OVER", f["cpu_us_per_exchange"],
                cpu_ok ? "ok" : "OVER");
    return size_ok && cpu_ok ? 0 : 1;
  }
  return 2;
}
