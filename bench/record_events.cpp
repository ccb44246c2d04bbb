// The cost of what the session record and the frame trace add to one command
// exchange: one command event, and the trace lines of the frame sent and of
// its acknowledgement. Compare with the bare round trip of link_exchange (tens
// of microseconds): these must stay a small part of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/poll_clock.h"
#include "record/records.h"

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

BENCHMARK(BM_CommandEvent);
BENCHMARK(BM_TraceLinesOfOneExchange);

}  // namespace

BENCHMARK_MAIN();
