// The whole program on the line: the real binary in a pseudo-terminal of its
// own at 80x25 (so curses runs for real), its handset port another
// pseudo-terminal whose far end is a peer that answers every frame at once.
//
// For the log off and on in turn it starts `kr7q-station --device <pty>`,
// chooses TEST-SET MODE, powers the handset (F10), measures the powered idle
// station, then starts the continuous RSSI measurement (the tightest loop the
// station has: "MEAS_RSSI" 00 80 01 71, answered with 00 80 02 1A 60) and
// measures, in blocks interleaved with blocks of the bare round trip of the
// same bytes over the same kind of pair (a client writing the request and
// reading the answer, nothing of the station in between), so machine drift
// falls on both sides alike:
//   - the time of one exchange, timed at the peer (request to request), and
//     its ratio to the bare round trip (median of the blocks' ratios);
//   - the CPU time per exchange of the station process (/proc/PID/schedstat)
//     beside the bare client's (its thread's CPU clock);
//   - the terminal's bytes and updates a second (an update is a burst of
//     terminal output after at least 2 ms of silence);
//   - the system calls per exchange, counted by strace in a pass of its own
//     (strace slows the process, so no time is taken then).
// Targets: exchange at most 1.3x the bare round trip with the log off, 2x with
// it on; CPU per exchange at most 2x the bare side's with the log off (with it
// on, each exchange writes a dozen log lines to the file before going on);
// at most 60 terminal updates a second. Exit status 1 when one is missed, 2
// when the run fails.
//
//   build/bench/station_e2e
//   E2E_BLOCKS=20 E2E_BLOCK_N=2000 KR7Q_BINARY=build/kr7q-station build/bench/station_e2e
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "peer.h"
#include "support/pty_station.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

// The station in a terminal of its own; a reader thread takes in (and counts)
// everything it draws.
class Station {
 public:
  Station(const std::string& binary, const std::string& device, const std::string& term, bool log_on,
          const fs::path& dir) {
    // No records (the bench measures the link, as before they were kept by
    // default) and none of the user's configuration.
    pid_ = kr7q::pty::start_in_terminal(binary, dir, term, log_on ? "64, C:\\E2E.LOG" : "",
                                        {"--device", device, "--no-records"}, &term_);
    // E2E_DUMP=FILE: everything the station draws goes to FILE as well, each
    // update after a line "--- update".
    if (const char* d = std::getenv("E2E_DUMP"); d != nullptr && *d) dump_ = std::fopen(d, log_on ? "ab" : "wb");
    reader_ = std::thread([this] { read_terminal(); });
  }
  ~Station() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) pause_ms(50);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    stop_ = true;
    reader_.join();
    if (dump_ != nullptr) std::fclose(dump_);
    ::close(term_);
  }
  pid_t pid() const { return pid_; }
  void keys(const std::string& s) { write_all(term_, s.data(), s.size()); }
  uint64_t bytes() const { return bytes_.load(); }
  uint64_t updates() const { return updates_.load(); }
  int64_t last_output_ns() const { return last_ns_.load(); }
  // Waits until the terminal output has been quiet for quiet_ms (after some
  // output at all); fails after limit_ms.
  void wait_quiet(int quiet_ms, int limit_ms, const char* what) {
    const int64_t end = now_ns() + int64_t{limit_ms} * 1000000;
    while (now_ns() < end) {
      pause_ms(20);
      if (bytes() > 0 && now_ns() - last_output_ns() >= int64_t{quiet_ms} * 1000000) return;
    }
    fail(std::string("the screen never settled ") + what);
  }

 private:
  void read_terminal() {
    char buf[4096];
    while (!stop_) {
      pollfd p{term_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(term_, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        pause_ms(5);  // the program has ended: the master reports EIO
        continue;
      }
      const int64_t t = now_ns();
      if (dump_ != nullptr) {
        if (t - last_ns_.load() >= 2'000'000) std::fputs("\n--- update\n", dump_);
        std::fwrite(buf, 1, static_cast<size_t>(n), dump_);
      }
      if (t - last_ns_.load() >= 2'000'000) ++updates_;
      last_ns_ = t;
      bytes_ += static_cast<uint64_t>(n);
    }
  }

  pid_t pid_ = -1;
  int term_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> updates_{0};
  std::atomic<int64_t> last_ns_{0};
  std::FILE* dump_ = nullptr;  // copy of the output (E2E_DUMP), or none
};

// System calls of pid while the peer counts its requests, by strace -c -f
// attached for about seconds s. Returns calls per exchange, or -1 when
// strace is not there or failed.
double syscalls_per_exchange(pid_t pid, Peer& peer, int seconds, const fs::path& dir) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const fs::path out = dir / "strace.txt", err = dir / "strace.err";
  const pid_t tracer = ::fork();
  if (tracer < 0) return -1;
  if (tracer == 0) {
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e >= 0) ::dup2(e, 2);
    const std::string p = std::to_string(pid);
    ::execlp("strace", "strace", "-c", "-f", "-o", out.c_str(), "-p", p.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Counting starts once strace says it is attached.
  bool attached = false;
  for (int i = 0; i < 200 && !attached; ++i) {
    pause_ms(10);
    std::ifstream in(err);
    std::stringstream ss;
    ss << in.rdbuf();
    attached = ss.str().find("attached") != std::string::npos;
  }
  const uint64_t r0 = peer.requests();
  pause_ms(seconds * 1000);
  const uint64_t r1 = peer.requests();
  ::kill(tracer, SIGINT);
  int status = 0;
  ::waitpid(tracer, &status, 0);
  if (!attached || r1 <= r0) return -1;
  if (std::getenv("E2E_VERBOSE") != nullptr) {
    std::ifstream summary(out);
    std::printf("  strace -c of the station over %llu exchanges:\n%s", static_cast<unsigned long long>(r1 - r0),
                std::string(std::istreambuf_iterator<char>(summary), {}).c_str());
  }
  // The summary's last line: "100.00 ... total" with the number of calls.
  std::ifstream in(out);
  std::string line, total;
  while (std::getline(in, line))
    if (line.find("total") != std::string::npos) total = line;
  std::istringstream ts(total);
  double pct = 0, secs = 0, usecs = 0, calls = 0;
  if (!(ts >> pct >> secs >> usecs >> calls)) return -1;
  return calls / static_cast<double>(r1 - r0);
}

struct Figures {
  double ratio = 0;            // exchange time / bare round trip (median of blocks)
  double exchange_us = 0;      // station exchange, mean over the blocks
  double bare_us = 0;          // bare round trip, mean over the blocks
  double cpu_us = 0;           // station CPU per exchange
  double bare_cpu_us = 0;      // bare client CPU per exchange
  double updates_s = 0;        // terminal updates a second during continuous RSSI
  double bytes_s = 0;          // terminal bytes a second during continuous RSSI
  double idle_cpu_pct = 0;     // powered test-set mode, idle: % of one core
  double idle_bytes_s = 0;     // ... terminal bytes a second
  double syscalls = -1;        // system calls per exchange (-1: not measured)
};

Figures measure(const std::string& binary, const std::string& term, bool log_on, int blocks, int block_n) {
  const fs::path dir = fs::temp_directory_path() / ("kr7q-e2e-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Figures f;
  {
    Peer peer(true);
    BareSide bare(true);  // a process of its own, as the station is
    Station st(binary, peer.slave_path(), term, log_on, dir);
    st.wait_quiet(300, 10000, "at the mode menu");
    st.keys("\r");  // TEST-SET MODE (ZAMBRO), the first row
    st.wait_quiet(300, 10000, "in test-set mode");
    st.keys("\x1b[21~");  // F10: power up, identity read
    const int64_t up_end = now_ns() + 30'000'000'000;
    while (!(peer.frames() >= 6 && now_ns() - peer.last_frame_ns() > 700'000'000)) {
      if (now_ns() > up_end) fail("the power-up did not finish (the peer saw " + std::to_string(peer.frames()) + " frames)");
      pause_ms(20);
    }
    st.wait_quiet(300, 10000, "after the power-up");

    // Powered and idle: the clock in the banner ticks once a second.
    const int idle_s = 3;
    const int64_t c0 = process_cpu_ns(st.pid());
    const uint64_t b0 = st.bytes();
    const int64_t t0 = now_ns();
    pause_ms(idle_s * 1000);
    f.idle_cpu_pct = 100.0 * static_cast<double>(process_cpu_ns(st.pid()) - c0) / static_cast<double>(now_ns() - t0);
    f.idle_bytes_s = static_cast<double>(st.bytes() - b0) / idle_s;

    // RSSI is the sixth item; its first option is the continuous measurement.
    st.keys("\t\t\t\t\t");
    pause_ms(200);
    st.keys("\r");
    const int64_t start_end = now_ns() + 10'000'000'000;
    while (peer.requests() < 200) {
      if (now_ns() > start_end) fail("the continuous RSSI measurement did not start");
      pause_ms(10);
    }

    // Terminal output of the free-running measurement.
    const uint64_t u0 = st.updates(), tb0 = st.bytes();
    const int64_t w0 = now_ns();
    pause_ms(2000);
    const double w_s = static_cast<double>(now_ns() - w0) / 1e9;
    f.updates_s = static_cast<double>(st.updates() - u0) / w_s;
    f.bytes_s = static_cast<double>(st.bytes() - tb0) / w_s;

    // Interleaved blocks: the station's exchanges while the bare side rests,
    // then the bare side's while the station waits for a held answer.
    std::vector<double> ratios;
    int64_t st_ns = 0, st_cpu = 0, bare_ns = 0, bare_cpu = 0;
    peer.hold_after(1);
    peer.wait_held();
    for (int b = 0; b < blocks; ++b) {
      const int64_t cpu0 = process_cpu_ns(st.pid());
      const int64_t s0 = peer.release_and_hold_after(static_cast<uint64_t>(block_n));
      const int64_t s1 = peer.wait_held();
      st_cpu += process_cpu_ns(st.pid()) - cpu0;
      st_ns += s1 - s0;
      int64_t one_bare = 0;
      bare.run(block_n, &one_bare, &bare_cpu);
      bare_ns += one_bare;
      ratios.push_back(static_cast<double>(s1 - s0) / static_cast<double>(one_bare));
    }
    peer.release();
    const double n = static_cast<double>(blocks) * block_n;
    f.ratio = median(ratios);
    f.exchange_us = static_cast<double>(st_ns) / n / 1000;
    f.bare_us = static_cast<double>(bare_ns) / n / 1000;
    f.cpu_us = static_cast<double>(st_cpu) / n / 1000;
    f.bare_cpu_us = static_cast<double>(bare_cpu) / n / 1000;

    f.syscalls = syscalls_per_exchange(st.pid(), peer, 2, dir);
  }
  fs::remove_all(dir);
  return f;
}

}  // namespace

int main() {
  const char* bin_env = std::getenv("KR7Q_BINARY");
  const std::string binary = bin_env != nullptr && *bin_env ? bin_env : KR7Q_BINARY;
  if (::access(binary.c_str(), X_OK) != 0) fail(binary + " not found: build first (scripts/build.sh)");
  const char* term_env = std::getenv("E2E_TERM");
  const std::string term = term_env != nullptr && *term_env ? term_env : "xterm-256color";
  const int blocks = env_int("E2E_BLOCKS", 30);
  const int block_n = env_int("E2E_BLOCK_N", 500);
  std::signal(SIGPIPE, SIG_IGN);

  int status = 0;
  const auto verdict = [&](bool ok) {
    if (!ok) status = 1;
    return ok ? "ok" : "OVER";
  };
  std::printf("station end to end: %s, TERM=%s 80x25, peer answers at once, %d blocks of %d exchanges\n",
              binary.c_str(), term.c_str(), blocks, block_n);
  // A loaded machine moves every figure here: say how loaded it was.
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf("load average: %s (on %u processors)\n", load.c_str(), std::thread::hardware_concurrency());
  for (const bool log_on : {false, true}) {
    const Figures f = measure(binary, term, log_on, blocks, block_n);
    const double target = log_on ? 2.0 : 1.3;
    std::printf("log %s:\n", log_on ? "on" : "off");
    std::printf("  test-set mode powered, idle:  CPU %.3f%% of one core, terminal %.0f B/s\n", f.idle_cpu_pct,
                f.idle_bytes_s);
    std::printf("  continuous RSSI exchange:     %.1f us, bare round trip %.1f us: %.2fx (target %.1fx) %s\n",
                f.exchange_us, f.bare_us, f.ratio, target, verdict(f.ratio <= target));
    // With the log on every exchange writes its lines to the file before the
    // station goes on (a dozen writes): no CPU target there.
    const double cpu_ratio = f.cpu_us / f.bare_cpu_us;
    if (log_on) {
      std::printf("  CPU per exchange:             %.1f us, bare %.1f us: %.2fx (no target: log lines written)\n",
                  f.cpu_us, f.bare_cpu_us, cpu_ratio);
    } else {
      std::printf("  CPU per exchange:             %.1f us, bare %.1f us: %.2fx (target 2.0x) %s\n", f.cpu_us,
                  f.bare_cpu_us, cpu_ratio, verdict(cpu_ratio <= 2));
    }
    if (f.syscalls >= 0) {
      std::printf("  system calls per exchange:    %.1f\n", f.syscalls);
    } else {
      std::printf("  system calls per exchange:    not measured (strace missing or not permitted)\n");
    }
    std::printf("  terminal during RSSI:         %.0f updates/s (target at most 60) %s, %.0f B/s\n", f.updates_s,
                verdict(f.updates_s <= 60), f.bytes_s);
  }
  return status;
}
