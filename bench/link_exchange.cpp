// Command exchanges of the handset link against the bare round trips of the
// same bytes, over a pseudo-terminal pair through the real port backend.
//
// One exchange: the station sends "SET_PL5" (00 80 02 72 05) through sfa_send
// and waits for the acknowledgement 00 80 01 10 in sfa_ack_chk, with the log off
// and with the log on. A whole trim view: the station reads view 0 (the M
// channel group, 31 GET_TD_ reads, each answered with one value) and prints
// each row on the screen model, with the log off. A peer thread on the other
// end of the pair answers every whole frame at once: a trim read with its value,
// anything else with an acknowledgement. The bare round trips write the same
// frames to the same kind of pair and read the same answers back, one after
// the other, with nothing of the station in between. After the run the ratios
// are printed (aim: at most 1.3 with the log off, at most 2 with the log on).
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <vector>

#include "console/cons.h"
#include "link/dictionary.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/env.h"
#include "platform/keyboard.h"
#include "platform/poll_clock.h"
#include "platform/posix_serial.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "trim/trim_data.h"
#include "unit/bench.h"
#include "unit/unit.h"

namespace {

using namespace kr7q;

using Frame = std::vector<uint8_t>;

const Frame kCommand = {0x00, 0x80, 0x02, 0x72, 0x05};
const Frame kAck = {0x00, 0x80, 0x01, 0x10};
constexpr uint8_t kTrimRead = 0xA0;  // message id of GET_TD_
constexpr int kTrimView = 0;         // the M channel group, GSM and DCS

// The peer's answer to one whole frame: a trim read gets a one-byte value
// (the item id, so every row differs), anything else the acknowledgement.
Frame answer_to(const Frame& f) {
  if (f.size() == 5 && f[3] == kTrimRead) return {0x00, 0x80, 0x02, 0x1A, f[4]};
  return kAck;
}

// The frames of the trim view's reads, in order, as they go on the wire.
std::vector<Frame> trim_view_reads() {
  std::vector<Frame> out;
  const TrimView& v = TrimData::trim_views[kTrimView];
  for (const TrimItem& t : TrimData::trim_items().subspan(static_cast<size_t>(v.first), static_cast<size_t>(v.n))) {
    const int i = find_command(t.get);
    uint8_t buf[16];
    const int n = prefix_bytes(gsm_hh[i].useri, buf, sizeof buf);
    out.emplace_back(buf, buf + n);
  }
  return out;
}

// A pseudo-terminal pair with a peer on the master side that answers every
// whole frame it reads (start byte, channel, count, count more bytes).
class AnsweringPty {
 public:
  AnsweringPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("no pseudo-terminal");
    const char* name = ::ptsname(master_);
    if (name == nullptr) fail("no pseudo-terminal name");
    slave_path_ = name;
    if (::pipe(stop_) != 0) fail("no pipe");
    peer_ = std::thread([this] { answer(); });
  }
  ~AnsweringPty() {
    const char c = 0;
    (void)!::write(stop_[1], &c, 1);
    peer_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(master_);
  }
  const std::string& slave_path() const { return slave_path_; }

  static void fail(const char* why) {
    std::fprintf(stderr, "link_exchange: %s\n", why);
    std::exit(2);
  }

 private:
  void answer() {
    Frame frame;
    uint8_t buf[256];
    while (true) {
      pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      if (p[0].revents & (POLLHUP | POLLERR)) {
        // No slave open at the moment (between benchmarks): wait a little.
        ::poll(&p[1], 1, 1);
        if (p[1].revents) return;
        continue;
      }
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        frame.push_back(buf[i]);
        if (frame.size() >= 3 && frame.size() == size_t{frame[2]} + 3) {
          const Frame reply = answer_to(frame);
          (void)!::write(master_, reply.data(), reply.size());
          frame.clear();
        }
      }
    }
  }

  int master_ = -1;
  int stop_[2] = {-1, -1};
  std::string slave_path_;
  std::thread peer_;
};

// The slave side opened raw and non-blocking, as the port backend opens it.
int open_raw(const AnsweringPty& pty) {
  const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) AnsweringPty::fail("cannot open the pseudo-terminal");
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Writes each frame and reads its whole answer before the next.
void bare_round_trips(int fd, const std::vector<Frame>& frames) {
  uint8_t buf[16];
  for (const Frame& f : frames) {
    (void)!::write(fd, f.data(), f.size());
    const size_t want = answer_to(f).size();
    size_t got = 0;
    while (got < want) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 1000);
      const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
      if (n > 0) got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buf);
  }
}

void BM_BareRoundTrip(benchmark::State& state) {
  AnsweringPty pty;
  const int fd = open_raw(pty);
  const std::vector<Frame> one = {kCommand};
  for (auto _ : state) bare_round_trips(fd, one);
  ::close(fd);
}

void BM_BareTrimViewRoundTrips(benchmark::State& state) {
  AnsweringPty pty;
  const int fd = open_raw(pty);
  const std::vector<Frame> reads = trim_view_reads();
  for (auto _ : state) bare_round_trips(fd, reads);
  ::close(fd);
}

void BM_StationExchange(benchmark::State& state) {
  const bool log_on = state.range(0) != 0;
  AnsweringPty pty;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kr7q-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  MapEnv env;
  if (log_on) env.set("LOG", "64, C:\\BENCH.LOG");  // a 64 KB ring
  PollClock clock;
  PosixSerialDevices devices(clock, pty.slave_path());
  {
    LogFile log(env, dir.string());
    log.log_file_open();
    Sfa sfa(clock, log, devices);
    if (sfa.sfa_232_open(1, 7) != 1) AnsweringPty::fail("the port backend did not open the pseudo-terminal");
    sfa.sfa_sw = 1;    // link open in test mode, without a handset to power up
    sfa.mode_stat = 0;
    for (auto _ : state) {
      if (sfa.sfa_send("SET_PL5", 0) != 1) {
        state.SkipWithError("no acknowledgement");
        break;
      }
    }
    sfa.sfa_232_close();
    sfa.sfa_sw = 0;
    log.log_file_close();
  }
  std::filesystem::remove_all(dir);
}

// No keyboard: the view's rows are read without a key press.
class NoKeys : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  uint16_t read_key() override { return 0; }
};

class Silent : public Speaker {
 public:
  void sound(int) override {}
  void nosound() override {}
};

void BM_StationTrimView(benchmark::State& state) {
  AnsweringPty pty;
  MapEnv env;  // no LOG: the log is off
  PollClock clock;
  PosixSerialDevices devices(clock, pty.slave_path());
  Screen screen;
  NoKeys keys;
  Silent speaker;
  const std::string root = ".";
  const int port = 1;
  LogFile log(env);
  Cons cons(screen, keys, clock);
  Sfa sfa(clock, log, devices);
  Unit unit(cons, sfa, log, port);
  Bench bench{cons, sfa, log, unit, clock, speaker, root};
  TrimData trim(bench);
  if (sfa.sfa_232_open(1, 7) != 1) AnsweringPty::fail("the port backend did not open the pseudo-terminal");
  sfa.sfa_sw = 1;  // link open in test mode, without a handset to power up
  sfa.mode_stat = 0;
  const TrimView& v = TrimData::trim_views[kTrimView];
  cons.win_open(v.x, v.y, v.dx, v.dy);
  for (auto _ : state) {
    if (trim.read_view_rows(kTrimView) != v.n) {
      state.SkipWithError("a trim read failed");
      break;
    }
  }
  cons.win_close();
  sfa.sfa_232_close();
  sfa.sfa_sw = 0;
}

// Round trips take tens of microseconds and depend on how soon the kernel wakes
// each side, so every benchmark runs several times and the medians are compared.
BENCHMARK(BM_BareRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StationExchange)->Arg(0)->ArgName("log")->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StationExchange)->Arg(1)->ArgName("log")->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareTrimViewRoundTrips)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StationTrimView)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  if (!run_benchmarks(argc, argv, &reporter)) return 1;
  const struct {
    const char* prefix;
    const char* bare;
    const char* what;
    double target;
  } rows[] = {{"BM_StationExchange/log:0", "BM_BareRoundTrip", "station exchange, log off", 1.3},
              {"BM_StationExchange/log:1", "BM_BareRoundTrip", "station exchange, log on ", 2.0},
              {"BM_StationTrimView", "BM_BareTrimViewRoundTrips", "trim view 0, log off    ", 1.3}};
  int status = 0;
  for (const auto& row : rows)
    if (!print_ratio(reporter, row.what, row.prefix, row.bare, row.target, 1000, "us")) status = 1;
  return status;
}
