// F9 on the real path: the program in a pseudo-terminal of its own, its port
// a pseudo-terminal with a handset peer behind it, keys typed on its terminal
// as fast as a paste or as a slow link delivers them. Whatever came before
// it, F9 typed while a power line is high has both lines low within the
// bound (3 s here, so a loaded machine does not fail it; a lost F9 never
// gets there) and no handset key is pressed after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/pty_station.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;
using pty::FaultPeer;
using pty::Station;

constexpr int64_t kBoundMs = 3000;
// The program under test: the one just built, or KR7Q_BINARY's.
std::string binary() {
  const char* env = std::getenv("KR7Q_BINARY");
  return env != nullptr && *env ? env : KR7Q_BINARY;
}
constexpr const char* kF9 = "\033[20~";
constexpr const char* kF10 = "\033[21~";
// Twelve keys a technician's fingers can hit at once: keypad keys, Esc, Alt,
// shifted F-keys, cursor keys.
constexpr const char* kBurst = "1\0332\033[1;2S5\033x#\033[A*\033[15;2~09";

class PowerUpF9 : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-f9"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Polls the trace (real time: a real program) until pred holds; false after limit_ms.
  bool trace_shows(const std::function<bool(const std::string&)>& pred, int limit_ms = 15000) {
    const int64_t end = pty::wall_ms() + limit_ms;
    while (pty::wall_ms() < end) {
      if (pred(testing::file_text(dir_ / "frames.trace"))) return true;
      pty::pause_ms(5);
    }
    return false;
  }
  // How long after `at` both lines were low, from the trace; -1 when not
  // within the bound.
  int64_t low_after(int64_t at) {
    int64_t low = -1;
    trace_shows(
        [&](const std::string&) {
          pty::Trace t = pty::read_trace(dir_ / "frames.trace");
          low = pty::low_from(t.lines, at);
          return low >= 0;
        },
        static_cast<int>(kBoundMs));
    return low < 0 ? -1 : low - at;
  }
  static bool has(const std::string& trace, const char* text) { return trace.find(text) != std::string::npos; }

  fs::path dir_;
};

TEST_F(PowerUpF9, F9DuringAPowerUpSwitchesOffWhateverCameBeforeIt) {
  const struct {
    const char* name;
    int downs;              // the mode menu's row: 0 test-set, 1 normal, 2 soft-SIM
    bool silent;            // the handset never sends its start-up frame
    const char* wait_for;   // the trace line after which the keys are typed
    int after_ms;           // and how long after it
    const char* before;     // typed first, in one write
    bool cut;               // F9's bytes in two writes, 100 ms apart
  } rows[] = {
      {"normal mode, a burst of 12 keys, F9 40 ms after DTR rose", 1, false, "DTR on", 40, kBurst, false},
      {"normal mode, F9 cut in two by the link", 1, false, "DTR on", 600, "", true},
      {"soft-SIM mode, silent handset, F9 250 ms after DTR rose", 2, true, "DTR on", 250, "", false},
      {"soft-SIM mode, a burst and F9 while the handset restarts", 2, false, "TERM_TEST", 0, kBurst, false},
      {"test-set mode, a burst and F9 during the identity reads", 0, false, "ENAB_TI_SCR", 0, kBurst, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(dir_ / "frames.trace");
    FaultPeer peer(dir_ / "port", 1);
    peer.set_dead_at_start(r.silent);
    Station station(binary(), dir_, false);
    pty::pause_ms(400);  // the mode menu
    for (int i = 0; i < r.downs; ++i) station.type("\033[B");
    station.type("\r");
    pty::pause_ms(300);
    station.type(kF10);
    ASSERT_TRUE(trace_shows([&](const std::string& t) { return has(t, r.wait_for); })) << "no " << r.wait_for;
    pty::pause_ms(r.after_ms);
    station.type(r.before);
    pty::pause_ms(3);
    const int64_t f9_at = pty::wall_ms();
    if (r.cut) {
      station.type("\033[20");
      pty::pause_ms(100);
      station.type("~");
    } else {
      station.type(kF9);
    }
    const int64_t took = low_after(f9_at);
    EXPECT_GE(took, 0) << "a power line still high " << kBoundMs << " ms after F9\n"
                       << testing::file_text(dir_ / "frames.trace");
    pty::pause_ms(700);  // time for a key typed before F9 to be pressed, were it so
    EXPECT_EQ(peer.key_frames(), 0u) << "a handset key was pressed";
    EXPECT_EQ(station.end(SIGTERM, 10000), 128 + SIGTERM);
  }
}

// A service routine's result box waits for a key with HIT ANY KEY: F9 there
// closes it and switches off.
TEST_F(PowerUpF9, F9AtTheResultBoxOfAServiceRoutine) {
  FaultPeer peer(dir_ / "port", 2);
  Station station(binary(), dir_, false);
  pty::pause_ms(400);
  station.type("\r");
  pty::pause_ms(300);
  station.type(kF10);
  ASSERT_TRUE(trace_shows([&](const std::string& t) { return has(t, "GET_ST_INFO    00 80 02 96 0D"); }));
  pty::pause_ms(300);
  // CALL LIMIT (the sixth row of Shift-F4) to a handset that answers no more.
  peer.set_fault(pty::Fault::kSilent);
  station.forget_output();
  station.type("\033[1;2S");
  pty::pause_ms(200);
  station.type("\033[B\033[B\033[B\033[B\033[B\r");
  const int64_t end = pty::wall_ms() + 15000;
  while (!station.drew("HIT ANY KEY") && pty::wall_ms() < end) pty::pause_ms(10);
  ASSERT_TRUE(station.drew("HIT ANY KEY")) << testing::file_text(dir_ / "frames.trace");
  pty::pause_ms(100);
  const int64_t f9_at = pty::wall_ms();
  station.type(kF9);
  EXPECT_GE(low_after(f9_at), 0) << "a power line still high " << kBoundMs << " ms after F9\n"
                                 << testing::file_text(dir_ / "frames.trace");
  EXPECT_EQ(station.end(SIGTERM, 10000), 128 + SIGTERM);
}

}  // namespace
}  // namespace kr7q
