// The soak on the real path: the station program itself in a terminal of its
// own (a pseudo-terminal at 80x25, so its real key reader runs), its port a
// second pseudo-terminal reached through a link, whose far end is a handset
// peer with faults, and keys typed on the station's terminal as a technician
// and a bad link type them: a technician's pace, bursts, F9 during power-ups,
// a key's bytes cut in two, signals, the adapter unplugged and plugged back.
//
// The promise checked: F9 typed while MAIN SUPPLY (DTR) or IGNITION (RTS) is
// high switches both off within the bound (1 s), or a trim save is under way
// (its countdown " SAVING TRIM DATA IN n s " or " SAVING EV TRIM DATA..." on
// the screen, or SAVE_TRIM_DATA sent, within the bound; the lines are then
// low within 15 s of F9, unless
// the handset refuses the save, which keeps it powered on purpose); every run
// of the station ends with both lines low. A pseudo-terminal has no modem
// lines, so they are read from the station's frame trace (--trace): every
// switch of a line is a line of it ("DTR on", "RTS off", with "NOT SWITCHED"
// on a port without the lines), stamped with the wall clock to the
// millisecond, the clock the soak stamps its F9 with. An adapter pulled out
// counts as both lines low until the trace shows one switched on again.
//
// Each episode is one run of the station; episode n uses seed + n, so a
// failure, printed with its seed, episode and script, is replayed with
//   pty_soak --seed S --from N --episodes 1 --keep DIR
// (the keys, faults and pauses are the same; the machine's timing is not).
//
//   pty_soak [--seed N] [--episodes N | --seconds S | --minutes M] [--from N]
//            [--bound-ms MS] [--keep DIR] [--quiet] [--scripts]
// Exit status 0 when the promise held every time, 1 when it did not, 2 when
// the soak could not run.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_station.h"

namespace {

namespace fs = std::filesystem;
using namespace kr7q::pty;

// ---------------------------------------------------------------------------
// Keys as xterm sends them.

struct Key {
  const char* name;
  const char* bytes;
  int weight;
};

const std::vector<Key>& keys() {
  static const std::vector<Key> k = {
      {"F1", "\033OP", 1},          {"F4", "\033OS", 4},           {"F5", "\033[15~", 4},
      {"F6", "\033[17~", 5},        {"F7", "\033[18~", 4},         {"F10", "\033[21~", 4},
      {"S-F4", "\033[1;2S", 4},     {"S-F5", "\033[15;2~", 3},     {"S-F6", "\033[17;2~", 4},
      {"S-F9", "\033[20;2~", 1},    {"C-F9", "\033[20;5~", 1},     {"Enter", "\r", 12},
      {"Esc", "\033", 4},           {"Up", "\033[A", 3},           {"Down", "\033[B", 4},
      {"Left", "\033[D", 2},        {"Right", "\033[C", 2},        {"Tab", "\t", 1},
      {"Space", " ", 2},            {"Bksp", "\177", 1},           {"Y", "Y", 2},
      {"N", "n", 2},                {"0", "0", 2},                 {"1", "1", 2},
      {"2", "2", 2},                {"5", "5", 2},                 {"9", "9", 2},
      {"*", "*", 1},                {"#", "#", 1},                 {"k", "k", 1},
      {"S", "S", 1},                {"KP5", "\033Ou", 1},          {"M-x", "\033x", 1},
  };
  return k;
}
constexpr const char* kF9 = "\033[20~";

// ---------------------------------------------------------------------------
// One episode.

struct Settings {
  uint32_t seed = 0x4B523751u;
  int episodes = 0;        // 0: by time
  int64_t seconds = 60;    // with episodes 0
  int64_t end_ms = 0;      // wall-clock end of a timed soak, 0: none
  int first = 0;
  int64_t bound_ms = 1000;
  int64_t save_bound_ms = 15000;
  std::string keep;
  bool quiet = false;
  bool scripts = false;  // every episode's script, not only a failed one's
  std::string binary;
};

struct Episode {
  std::string failure;
  std::string script;
  std::vector<int64_t> latencies;  // of every F9 typed with a line high
  int f9s = 0;
  int key_frames = 0;
  int status = -1;
};

class Run {
 public:
  Run(const Settings& s, int number) : s_(s), rng_(s.seed + static_cast<uint32_t>(number)) {}

  Episode go(const fs::path& dir) {
    log_on_ = chance(0.5);
    FaultPeer peer(dir / "port", rng_());
    peer_ = &peer;
    if (chance(0.08)) {
      peer.set_dead_at_start(true);
      note("handset silent at power-up");
    }
    Station station(s_.binary, dir, log_on_);
    station_ = &station;
    t0_ = wall_ms();
    wait_quiet(150, 5000);
    const int mode = chance(0.5) ? 0 : uniform(1, 2);  // test-set half the time, else a keypad mode
    for (int i = 0; i < mode; ++i) key("Down", "\033[B", 150);
    key("Enter", "\r", 300);
    // Powered up as a technician starts, or F9 during that first power-up.
    power_up_and_f9(chance(0.3));
    pause(uniform(500, 1500));

    // A timed soak ends on time: the last episode is cut to what is left.
    int64_t length = uniform(10000, 30000);
    if (s_.end_ms != 0) length = std::max<int64_t>(std::min(length, s_.end_ms - t0_), 3000);
    bool ended = false;
    int64_t fault_until = 0, unplugged_until = 0;  // what is going on meanwhile, until then
    while (!ended && wall_ms() - t0_ < length && station.poll_exit() < 0) {
      if (fault_until != 0 && wall_ms() >= fault_until) {
        note("fault over");
        peer.set_fault(Fault::kNone);
        fault_until = 0;
      }
      if (unplugged_until != 0 && wall_ms() >= unplugged_until) {
        note("replug");
        peer.replug();
        unplugged_until = 0;
      }
      const int pick = uniform(0, 999);
      if (pick < 450) {
        typed(pick_key(), uniform(60, 1500));
      } else if (pick < 550) {
        burst(uniform(3, 30));
        pause(uniform(50, 800));
      } else if (pick < 650) {
        power_up_and_f9(chance(0.6));
      } else if (pick < 690) {
        f9(uniform(100, 1500));
      } else if (pick < 750) {
        if (fault_until == 0) {
          const Fault f = static_cast<Fault>(uniform(1, 4));
          note(std::string("fault ") + fault_name(f));
          peer.set_fault(f);
          fault_until = wall_ms() + uniform(300, 9000);
        }
      } else if (pick < 770) {
        if (unplugged_until == 0) {
          note("unplug");
          unplugged_.push_back(wall_ms());
          peer.unplug();
          unplugged_until = wall_ms() + uniform(500, 4000);
        }
      } else if (pick < 870) {
        split(chance(0.5) ? Key{"F9", kF9, 0} : pick_key());
      } else if (pick < 880) {
        const int sig = chance(0.5) ? SIGTERM : (chance(0.5) ? SIGINT : SIGHUP);
        note("signal " + std::to_string(sig));
        station.end(sig, 0);
        ended = true;
      } else {
        pause(uniform(500, 3000));
      }
    }
    if (unplugged_until != 0) {
      note("replug");
      peer.replug();
    }
    // The end: no fault, and F9 until the handset is surely off (a refused
    // save keeps it powered; the second F9 tries again, the third switches off).
    peer.set_fault(Fault::kNone);
    if (!ended && station.poll_exit() < 0) {
      for (int i = 0; i < 3; ++i) f9(1500);
      pause(1000);
    }
    Episode ep;
    ep.status = station.end(SIGTERM, 10000);
    if (ep.status < 0) {
      ep.failure = "the station did not end within 10 s of SIGTERM";
      station.end(SIGKILL, 0);
    } else if (ep.status != 0 && ep.status != 128 + SIGTERM && ep.status != 128 + SIGINT &&
               ep.status != 128 + SIGHUP) {
      ep.failure = "the station ended with status " + std::to_string(ep.status);
    }
    ep.key_frames = static_cast<int>(peer.key_frames());
    save_drawn_ = station.save_drawn();
    station_ = nullptr;
    judge(dir / "frames.trace", ep);
    ep.script = script_.str();
    return ep;
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  void note(const std::string& what) { script_ << "+" << (wall_ms() - t0_) << " " << what << "\n"; }
  void pause(int ms) { pause_ms(ms); }
  void wait_quiet(int quiet_ms, int limit_ms) {
    const int64_t end = wall_ms() + limit_ms;
    while (wall_ms() < end) {
      pause_ms(20);
      const int64_t last = station_->last_output_ms();
      if (last > 0 && wall_ms() - last >= quiet_ms) return;
    }
  }
  const Key& pick_key() {
    std::vector<int> w;
    for (const Key& k : keys()) w.push_back(k.weight);
    std::discrete_distribution<size_t> d(w.begin(), w.end());
    return keys()[d(rng_)];
  }
  void key(const char* name, const char* bytes, int after_ms) {
    note(name);
    station_->type(bytes);
    pause(after_ms);
  }
  void typed(const Key& k, int after_ms) { key(k.name, k.bytes, after_ms); }
  void f9(int after_ms) {
    note("F9");
    f9_at_.push_back(wall_ms());
    station_->type(kF9);
    pause(after_ms);
  }
  // Keys typed faster than a person can (a paste, a stuck key), in one write.
  void burst(int n) {
    std::string bytes, names;
    for (int i = 0; i < n; ++i) {
      const Key& k = pick_key();
      bytes += k.bytes;
      names += std::string(" ") + k.name;
    }
    note("burst" + names);
    station_->type(bytes);
  }
  // F10; with f9, during the power-up a burst and F9 right after it.
  void power_up_and_f9(bool f9_too) {
    key("F10", "\033[21~", uniform(0, 2500));
    if (!f9_too) return;
    if (chance(0.6)) {
      burst(uniform(3, 20));
      pause(uniform(0, 5));
    }
    f9(uniform(200, 2000));
  }
  // A key whose bytes a slow link delivers in two writes.
  void split(const Key& k) {
    const std::string b = k.bytes;
    if (b.size() < 2) {
      typed(k, uniform(60, 600));
      return;
    }
    const size_t cut = static_cast<size_t>(uniform(1, static_cast<int>(b.size()) - 1));
    const int gap = uniform(20, 400);
    note(std::string("split ") + k.name + " after " + std::to_string(cut) + " bytes, " + std::to_string(gap) +
         " ms");
    if (std::strcmp(k.name, "F9") == 0) f9_at_.push_back(wall_ms() + gap);  // it is F9 once whole
    station_->type(b.substr(0, cut));
    pause(gap);
    station_->type(b.substr(cut));
    pause(uniform(100, 1500));
  }

  void judge(const fs::path& trace_file, Episode& ep) {
    Trace tr = read_trace(trace_file);
    std::vector<LineEvent> ev = tr.lines;
    for (const int64_t u : unplugged_) ev.push_back({u, -1, false});
    std::stable_sort(ev.begin(), ev.end(), [](const LineEvent& a, const LineEvent& b) { return a.at < b.at; });
    for (const int64_t t : f9_at_) {
      if (!high_before(ev, t)) continue;
      ++ep.f9s;
      const int64_t low = low_from(ev, t);
      const int64_t latency = low < 0 ? INT64_MAX : low - t;
      // A save sent within the bound, or one in the last 20 s whose refusal
      // (its result box, which F9 closes) keeps the handset powered on purpose.
      const auto near = [&](int64_t s) { return s >= t - 20000 && s <= t + s_.bound_ms; };
      const bool saving = std::any_of(tr.saves.begin(), tr.saves.end(), near) ||
                          std::any_of(save_drawn_.begin(), save_drawn_.end(), near);
      if (!saving) ep.latencies.push_back(latency);
      if (latency <= s_.bound_ms || (saving && latency <= s_.save_bound_ms)) continue;
      if (saving && std::any_of(tr.saves.begin(), tr.saves.end(), [&](int64_t s) { return s > t; })) continue;
      if (!ep.failure.empty()) continue;
      std::ostringstream why;
      why << "F9 at +" << (t - t0_) << " ms with a power line high: ";
      if (low < 0) {
        why << "the lines never went low";
      } else {
        why << "both lines low only " << latency << " ms later" << (saving ? " (a save under way)" : "");
      }
      ep.failure = why.str();
    }
    if (ep.failure.empty() && high_before(ev, INT64_MAX)) ep.failure = "the station ended with a power line high";
    if (ep.failure.empty() && !fs::exists(trace_file)) ep.failure = "the station wrote no trace";
  }

  const Settings& s_;
  std::mt19937 rng_;
  FaultPeer* peer_ = nullptr;
  Station* station_ = nullptr;
  int64_t t0_ = 0;
  bool log_on_ = false;
  std::ostringstream script_;
  std::vector<int64_t> f9_at_;      // F9 typed (wall ms)
  std::vector<int64_t> unplugged_;  // the adapter pulled out (wall ms)
  std::vector<int64_t> save_drawn_; // the screen said a save is under way (wall ms)
};

bool number(const char* s, long* out) {
  char* end = nullptr;
  *out = std::strtol(s, &end, 10);
  return end != s && *end == '\0' && *out >= 0;
}

int64_t percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  const char* bin_env = std::getenv("KR7Q_BINARY");
  s.binary = bin_env != nullptr && *bin_env ? bin_env : KR7Q_BINARY;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    if (a == "--quiet") {
      s.quiet = true;
    } else if (a == "--scripts") {
      s.scripts = true;
    } else if (a == "--keep" && i + 1 < argc) {
      s.keep = argv[++i];
    } else if (i + 1 < argc && number(argv[i + 1], &v)) {
      ++i;
      if (a == "--seed") {
        s.seed = static_cast<uint32_t>(v);
      } else if (a == "--episodes") {
        s.episodes = static_cast<int>(v);
      } else if (a == "--seconds") {
        s.seconds = v;
      } else if (a == "--minutes") {
        s.seconds = v * 60;
      } else if (a == "--from") {
        s.first = static_cast<int>(v);
      } else if (a == "--bound-ms") {
        s.bound_ms = v;
      } else {
        std::cerr << "pty_soak: unknown option " << a << "\n";
        return 2;
      }
    } else {
      std::cerr << "usage: pty_soak [--seed N] [--episodes N | --seconds S | --minutes M] [--from N] "
                   "[--bound-ms MS] [--keep DIR] [--quiet] [--scripts]\n";
      return 2;
    }
  }
  if (::access(s.binary.c_str(), X_OK) != 0) fail("no program at " + s.binary + " (set KR7Q_BINARY)");

  const int64_t start = wall_ms();
  if (s.episodes == 0) s.end_ms = start + s.seconds * 1000;
  std::vector<int64_t> all;
  int ran = 0, failures = 0, f9s = 0;
  for (int n = s.first;; ++n) {
    if (s.episodes > 0 ? ran >= s.episodes : wall_ms() - start >= s.seconds * 1000) break;
    fs::path dir;
    if (!s.keep.empty()) {
      dir = fs::path(s.keep) / ("episode-" + std::to_string(n));
      fs::remove_all(dir);
      fs::create_directories(dir);
    } else {
      std::string tmpl = (fs::temp_directory_path() / "kr7q-pty-soak-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) fail("no temporary directory");
      dir = tmpl;
    }
    Run run(s, n);
    const Episode ep = run.go(dir);
    ++ran;
    f9s += ep.f9s;
    all.insert(all.end(), ep.latencies.begin(), ep.latencies.end());
    if (!s.quiet || !ep.failure.empty())
      std::cout << "episode " << n << " seed " << s.seed << ": " << ep.f9s << " F9 with a line high, max "
                << (ep.latencies.empty() ? 0 : *std::max_element(ep.latencies.begin(), ep.latencies.end()))
                << " ms, " << ep.key_frames << " handset key frames, exit " << ep.status << ": "
                << (ep.failure.empty() ? "ok" : "FAILED") << std::endl;
    if (ep.failure.empty() && s.scripts) std::cout << ep.script;
    if (!ep.failure.empty()) {
      ++failures;
      std::cout << "  " << ep.failure << "\n  replay: pty_soak --seed " << s.seed << " --from " << n
                << " --episodes 1 --keep DIR\n  script:\n"
                << ep.script << std::flush;
    }
    if (s.keep.empty()) fs::remove_all(dir);
  }
  const int64_t over = std::count_if(all.begin(), all.end(), [&](int64_t l) { return l > s.bound_ms; });
  std::cout << ran << " episodes in " << (wall_ms() - start) / 1000 << " s, " << f9s
            << " F9 with a power line high (" << all.size() << " without a save): median " << percentile(all, 0.5)
            << " ms, p99 " << percentile(all, 0.99) << " ms, max "
            << (all.empty() ? 0 : *std::max_element(all.begin(), all.end())) << " ms, " << over << " over "
            << s.bound_ms << " ms; " << failures << " episodes failed" << std::endl;
  return failures == 0 ? 0 : 1;
}
