#include "soak.h"

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "link/dictionary.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fake_env.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/fake_speaker.h"
#include "record/records.h"
#include "shell/station.h"
#include "sim/sim_handset.h"
#include "call_at.h"

namespace kr7q::testing {
namespace {

// A key the soak may type, with its weight among the others and its name in
// the episode's script.
struct SoakKey {
  uint16_t word;
  int weight;
  const char* name;
};

// Mostly what a technician uses: the menu and routine keys, digits for fields,
// Enter and Esc; now and then a key that ends or restarts something.
const std::vector<SoakKey>& soak_keys() {
  static const std::vector<SoakKey> keys = [] {
    std::vector<SoakKey> k;
    static const char* f_names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    static const char* sf_names[] = {"S-F1", "S-F2", "S-F3", "S-F4", "S-F5",
                                     "S-F6", "S-F7", "S-F8", "S-F9", "S-F10"};
    for (int n = 1; n <= 10; ++n) {
      // F9 is the key under test and comes at the episode's end; F10 powers up.
      const int w = n == 9 ? 0 : (n == 10 ? 3 : (n >= 4 && n <= 7 ? 6 : 2));
      if (w > 0) k.push_back({key::F(n), w, f_names[n - 1]});
      k.push_back({key::ShiftF(n), n >= 4 && n <= 7 ? 5 : 1, sf_names[n - 1]});
    }
    k.push_back({key::CtrlF(9), 1, "C-F9"});
    static const char* digit_names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int d = 0; d < 10; ++d) k.push_back({key::Char(static_cast<unsigned char>('0' + d)), 2, digit_names[d]});
    k.push_back({key::kEnter, 12, "Enter"});
    k.push_back({key::kEsc, 6, "Esc"});
    k.push_back({key::kUp, 3, "Up"});
    k.push_back({key::kDown, 4, "Down"});
    k.push_back({key::kLeft, 2, "Left"});
    k.push_back({key::kRight, 2, "Right"});
    k.push_back({key::kSpace, 3, "Space"});
    k.push_back({key::kTab, 1, "Tab"});
    k.push_back({key::kBackspace, 1, "Bksp"});
    k.push_back({key::Char('Y'), 2, "Y"});
    k.push_back({key::Char('N'), 2, "N"});
    k.push_back({key::Char('-'), 1, "-"});
    return k;
  }();
  return keys;
}

// Every command name the handset knows, upper case: a silent or refusing
// handset is one that drops or refuses them all.
const std::set<std::string>& all_command_names() {
  static const std::set<std::string> names = [] {
    std::set<std::string> s;
    for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) {
      std::string n = gsm_hh[i].inst;
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      s.insert(n);
    }
    return s;
  }();
  return names;
}

// Heap in use by the process, in bytes.
int64_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<int64_t>(mi.uordblks);
}

// A fresh directory for one episode's log and records, removed afterwards.
class EpisodeDir {
 public:
  // keep: a directory to use and leave in place (for looking at a replay).
  explicit EpisodeDir(const std::string& keep) {
    if (!keep.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(keep, ec);
      path_ = keep;
      keep_ = true;
      return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "kr7q-soak-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~EpisodeDir() {
    std::error_code ec;
    if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

enum class Fault { kSilent, kNoise, kRefusing };

// Whether the screen shows the save refused at F9: its result box, or the
// pane's word that the next F9 tries again.
bool save_refused_shown(const std::string& text) {
  return text.find(" NACK receive ") != std::string::npos || text.find(" Time Out. ") != std::string::npos ||
         text.find(" ?????? ") != std::string::npos || text.find("F9 TRIES AGAIN") != std::string::npos;
}

}  // namespace

SoakEpisode run_soak_episode(int number, uint32_t seed, const SoakSettings& s) {
  SoakEpisode ep;
  ep.number = number;
  ep.seed = seed;
  std::mt19937 rng(seed);
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
  std::ostringstream script;

  EpisodeDir dir(s.keep_dir);
  FakeClock clock;
  Screen screen;
  FakeKeyboard keys{clock};
  FakeSpeaker speaker{clock};
  MapEnv env;
  Records records{clock};
  sim::Profile profile;
  profile.boot_ms = uniform(150, 900);
  profile.think_ms = uniform(1, 25);
  profile.status_ms = chance(0.3) ? 0 : uniform(500, 5000);
  // Now and then a handset that never answers its power-up: F10 waits for a
  // start-up frame that does not come, and F9 must still end it.
  const bool dead_at_start = chance(0.1);
  if (dead_at_start) profile.startup = sim::Startup::kSilent;
  const bool log_on = chance(0.5), records_on = chance(0.5);
  if (log_on || !s.keep_dir.empty()) env.set("LOG", "256, C:\\TRACE.TXT");
  if ((records_on || !s.keep_dir.empty()) && !dir.path().empty()) {
    std::filesystem::create_directories(dir.path() / "records");
    RecordSettings rs;
    rs.records_dir = (dir.path() / "records").string();
    rs.trace_path = (dir.path() / "frames.trace").string();
    rs.station = {"soak", "bench-soak", "simulated", ""};
    std::string error;
    if (!records.open(rs, &error)) {
      ep.failure = "records could not be opened: " + error;
      return ep;
    }
  }
  sim::SimDevices sim(clock, profile);
  sim.keep_frames(false);
  Platform platform{screen, keys, clock, speaker, env, sim, nullptr, dir.path().string(), &records};
  Station station(platform);

  const int64_t t0 = clock.now_ms();
  int64_t t = t0 + 300;
  std::vector<std::unique_ptr<CallAt>> events;
  auto type_at = [&](int64_t when, uint16_t word, const char* name) {
    keys.at(when, word);
    script << "+" << (when - t0) << " " << name << "\n";
  };

  // Into one of the three modes and power up, as a technician starts.
  const int mode = uniform(0, 4) == 0 ? uniform(1, 2) : 0;  // mostly the test-set mode
  for (int i = 0; i < mode; ++i) type_at(t += 150, key::kDown, "Down");
  type_at(t += 150, key::kEnter, "Enter");
  type_at(t += 300, key::F(10), "F10");
  t += profile.boot_ms + 1500;

  const std::vector<SoakKey>& alphabet = soak_keys();
  std::vector<int> weights;
  for (const SoakKey& k : alphabet) weights.push_back(k.weight);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());

  ep.keys = uniform(10, std::max(10, s.max_keys));
  sim::Profile* live = &sim.profile();
  for (int i = 0; i < ep.keys; ++i) {
    // Mostly a technician's pace, sometimes a burst (a paste, a stuck key).
    t += chance(0.15) ? uniform(1, 20) : uniform(60, 1800);
    const SoakKey& k = alphabet[pick(rng)];
    type_at(t, k.word, k.name);
    if (chance(0.06)) {
      // A fault that starts now and ends a while later, always before F9.
      const Fault f = static_cast<Fault>(uniform(0, 2));
      const int64_t begin = t + uniform(0, 300);
      const int64_t length = uniform(300, 9000);
      ++ep.faults;
      static const char* fault_names[] = {"silent", "noise", "refusing"};
      script << "+" << (begin - t0) << " fault " << fault_names[static_cast<int>(f)] << " for " << length
             << " ms\n";
      const int noise = uniform(20, 255);
      events.push_back(std::make_unique<CallAt>(clock, begin, [live, f, noise] {
        if (f == Fault::kSilent) live->no_answer = all_command_names();
        if (f == Fault::kNoise) live->garbage = noise;
        if (f == Fault::kRefusing)
          for (const std::string& n : all_command_names()) live->nak[n] = 0x01;
      }));
      events.push_back(std::make_unique<CallAt>(clock, begin + length, [live] {
        live->no_answer.clear();
        live->garbage = 0;
        live->nak.clear();
      }));
    }
  }
  // Sometimes the episode ends with F10 and F9 comes during the power-up.
  if (chance(0.15)) {
    t += uniform(60, 1800);
    type_at(t, key::F(10), "F10");
  }
  const int64_t last_key = t;

  // Every fault is over before F9: the promise is about what F9 does, not
  // about a handset that refuses the save (that keeps it powered on purpose).
  int64_t faults_over = last_key;
  for (const auto& e : events) faults_over = std::max(faults_over, e->next_due_ms());
  const int64_t f9_at = std::max(last_key + uniform(50, 2500), faults_over + 10);
  if (dead_at_start) script << "handset silent at power-up\n";
  events.push_back(std::make_unique<CallAt>(clock, f9_at - 1, [live, &ep, &sim] {
    ep.powered_at_f9 = sim.dtr() || sim.rts();
    live->no_answer.clear();
    live->garbage = 0;
    live->nak.clear();
  }));

  // Now and then a signal ends the station first, anywhere in the episode.
  if (chance(0.2)) {
    const int64_t sig_at = t0 + uniform(200, static_cast<int>(std::max<int64_t>(400, f9_at - t0)));
    const int sig = chance(0.5) ? 15 : (chance(0.5) ? 2 : 1);
    script << "+" << (sig_at - t0) << " signal " << sig << "\n";
    events.push_back(std::make_unique<CallAt>(clock, sig_at, [&ep, sig] {
      ep.ended_by_signal = true;
      throw ExitRequest(128 + sig, "soak signal");
    }));
  }

  type_at(f9_at, key::F(9), "F9");
  // Within the bound F9 has switched the handset off, or is saving the trim
  // data on its way there (the save waits out the window of a command F9 gave
  // up, so that command's late answer cannot pass for the save's); the lines
  // must then be low by the save's own bound.
  bool probed = false;
  bool high_after_f9 = false;
  bool high_after_save = false;
  std::string screen_at_probe;
  auto screen_text = [&screen] {
    std::string t;
    for (int r = 1; r <= 25; ++r) t += screen.text(r, 1, 80) + "\n";
    return t;
  };
  const int64_t probe_at = f9_at + s.f9_bound_ms;
  const int64_t saved_by = f9_at + s.save_bound_ms;
  events.push_back(std::make_unique<CallAt>(clock, probe_at, [&] {
    probed = true;
    const bool high = sim.dtr() || sim.rts();
    const std::string text = screen_text();
    high_after_f9 = high && !save_refused_shown(text) && text.find(" SAVING EV TRIM DATA...") == std::string::npos;
    if (high) screen_at_probe = text;
  }));
  // A handset that refuses the save keeps its power on purpose, the result
  // box up: a key closes it, the next F9 tries the save again and the one
  // after switches off even when that is refused too. Looked for until the
  // save's bound, since the save may wait for a late answer first.
  for (int64_t look = f9_at + 500; look < saved_by - 6000; look += 500)
    events.push_back(std::make_unique<CallAt>(clock, look, [&] {
      if (ep.save_refused || !(sim.dtr() || sim.rts()) || !save_refused_shown(screen_text())) return;
      ep.save_refused = true;
      for (int n = 0; n < 3; ++n) keys.at(clock.now_ms() + 10 + 1500 * n, key::F(9));
    }));
  events.push_back(std::make_unique<CallAt>(clock, saved_by, [&] {
    high_after_save = sim.dtr() || sim.rts();
    if (high_after_save) screen_at_probe = screen_text();
  }));
  events.push_back(std::make_unique<CallAt>(clock, saved_by + 100, [] {
    throw ExitRequest(128 + 15, "soak end");
  }));
  clock.set_limit_ms(saved_by - t0 + 120 * 1000);

  try {
    station.run();
  } catch (const FakeClockLimit&) {
    ep.failure = "the station was still running two minutes after the end of the episode";
  } catch (const std::exception& e) {
    ep.failure = std::string("escaped the station: ") + e.what();
  }
  ep.test_ms = clock.now_ms() - t0;
  if (ep.failure.empty() && probed && high_after_f9)
    ep.failure = "a power line was still high " + std::to_string(s.f9_bound_ms) +
                 " ms after F9, and no save under way\n" + screen_at_probe;
  if (ep.failure.empty() && probed && high_after_save)
    ep.failure = "a power line was still high " + std::to_string(s.save_bound_ms) +
                 " ms after F9, the save under way at " + std::to_string(s.f9_bound_ms) + " ms\n" + screen_at_probe;
  if (ep.failure.empty() && (sim.dtr() || sim.rts()))
    ep.failure = std::string("the station ended with ") + (sim.dtr() ? "MAIN SUPPLY (DTR)" : "IGNITION (RTS)") +
                 " high";
  ep.script = script.str();
  return ep;
}

SoakReport run_soak(const SoakSettings& s) {
  SoakReport report;
  int64_t heap_after_first = -1;
  for (int n = s.first_episode; n < s.first_episode + s.episodes; ++n) {
    SoakEpisode ep = run_soak_episode(n, s.seed + static_cast<uint32_t>(n), s);
    if (!ep.failure.empty()) ++report.failures;
    report.test_ms += ep.test_ms;
    if (s.progress)
      *s.progress << "episode " << n << " seed " << ep.seed << ": " << ep.keys << " keys, " << ep.faults
                  << " faults" << (ep.powered_at_f9 ? ", powered at F9" : "") << (ep.ended_by_signal ? ", signal" : "") << ", " << ep.test_ms / 1000
                  << " s test time: " << (ep.failure.empty() ? "ok" : "FAILED") << "\n";
    ++report.ran;
    if (ep.powered_at_f9) ++report.powered_at_f9;
    // Only failures are kept, so a long soak's own memory stays flat too.
    if (!ep.failure.empty()) report.failed.push_back(std::move(ep));
    if (heap_after_first < 0) heap_after_first = heap_in_use();
  }
  report.heap_growth_bytes = heap_in_use() - heap_after_first;
  return report;
}

}  // namespace kr7q::testing
