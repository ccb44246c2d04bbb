// run PLAN --loop, the real program on a pseudo-terminal with the simulated
// handset: units started by Enter and by a scan, operator steps answered at
// the terminal, F9 and a signal mid-unit, q, the records and JUnit reports.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

// A plan with an operator step (the unit's verdict is the answer) and a pause
// long enough for F9 or a signal to come while it runs.
constexpr const char* kPlan = R"(name = "KR7Q look check"

[[step]]
type = "identify"
name = "identity"
imei = { regex = "^[0-9]{15}$" }

[[step]]
type = "operator"
name = "LCD pattern"
question = "Is the LCD pattern clean?"

[[step]]
type = "pause"
name = "settle"
ms = %MS%
)";

// The program on the slave side of a pseudo-terminal; the test types on the
// master side and reads what the terminal shows. Waits are real time (this is
// a real terminal), bounded.
class PtyProgram {
 public:
  PtyProgram(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 100;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::clearenv();
      ::setenv("PATH", "/usr/bin:/bin", 1);
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(KR7Q_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KR7Q_BINARY, argv.data());
      ::_exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }

  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void signal(int signo) { ::kill(pid_, signo); }

  // Reads until text appears after what earlier expects matched (then moves
  // past it) or 20 s pass. False on the time-out.
  bool expect(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
      const size_t at = shown_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() >= end || !read_some(100)) return shown_.find(text, seen_) != std::string::npos;
    }
  }
  // The exit status once the program ends (-1 if it does not within 20 s).
  int exit_status() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (status_ < 0 && std::chrono::steady_clock::now() < end) {
      read_some(50);
      int w = 0;
      if (::waitpid(pid_, &w, WNOHANG) == pid_) status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    }
    while (read_some(0)) {
    }
    return status_;
  }
  const std::string& shown() const { return shown_; }

 private:
  // Takes what the terminal shows within ms; false when the terminal closed.
  bool read_some(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    shown_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string shown_;
  size_t seen_ = 0;
};

class LineStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-loop");
    fs::create_directories(dir_ / "rec");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_plan(int pause_ms) {
    std::string plan = kPlan;
    plan.replace(plan.find("%MS%"), 4, std::to_string(pause_ms));
    std::ofstream(dir_ / "look.toml") << plan;
  }
  // The session records, oldest first (their names hold the start time).
  std::vector<fs::path> records() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_ / "rec")) out.push_back(e.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename().string().substr(16) < b.filename().string().substr(16);
    });
    return out;
  }
  static nlohmann::json first_of(const fs::path& record, const std::string& kind) {
    for (const nlohmann::json& e : testing::record_events(record))
      if (e.value("event", "") == kind) return e;
    return nullptr;
  }

  // The word after the last `what` in text, to the line's end.
  static std::string last_line_word(const std::string& text, const std::string& what) {
    const size_t at = text.rfind(what);
    if (at == std::string::npos) return "";
    const size_t from = at + what.size();
    return text.substr(from, text.find('\n', from) - from);
  }

  fs::path dir_;
};

// Two units, the first passing, the second a scan that the operator fails;
// then q: exit 0 whatever the verdicts, one record and one report a unit.
TEST_F(LineStationTest, UnitsByEnterAndByScanThenQEndsWithZero) {
  write_plan(10);
  PtyProgram p(dir_, {"--simulate", "--records", "rec", "run", "look.toml", "--loop", "--junit", "j-{imei}-{time}.xml"},
               {});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << p.shown();
  p.type("\r");
  ASSERT_TRUE(p.expect("Is the LCD pattern clean? [p]ass / [f]ail: ")) << p.shown();
  p.type("p\r");
  ASSERT_TRUE(p.expect("verdict: PASS")) << p.shown();
  ASSERT_TRUE(p.expect("\033[1;32m")) << p.shown();  // PASS in green
  ASSERT_TRUE(p.expect("unit 1: PASS  IMEI 490154203237518  run 1")) << p.shown();
  ASSERT_TRUE(p.expect("units 1  passed 1  failed 0  first-pass yield 100%  retests 0")) << p.shown();
  ASSERT_TRUE(p.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << p.shown();
  p.type("SN-0042\r");
  ASSERT_TRUE(p.expect("unit 2 (scanned SN-0042)")) << p.shown();
  ASSERT_TRUE(p.expect("[p]ass / [f]ail: ")) << p.shown();
  p.type("x\r");  // not an answer: asked again
  ASSERT_TRUE(p.expect("answer p (pass) or f (fail): ")) << p.shown();
  p.type("f\r");
  ASSERT_TRUE(p.expect("verdict: FAIL (first failed: LCD pattern)")) << p.shown();
  ASSERT_TRUE(p.expect("\033[1;31m")) << p.shown();  // FAIL in red
  ASSERT_TRUE(p.expect("unit 2: FAIL (first failed: LCD pattern)  IMEI 490154203237518  run 2  scanned SN-0042"))
      << p.shown();
  ASSERT_TRUE(p.expect("units 1  passed 0  failed 1  first-pass yield 100%  retests 1")) << p.shown();
  ASSERT_TRUE(p.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << p.shown();
  p.type("q\r");
  EXPECT_EQ(p.exit_status(), 0) << p.shown();

  const std::vector<fs::path> recs = records();
  ASSERT_EQ(recs.size(), 2u);
  const struct {
    nlohmann::json unit_run, scanned;
    std::string verdict;
  } want[] = {{1, nullptr, "pass"}, {2, "SN-0042", "fail"}};
  for (size_t i = 0; i < recs.size(); ++i) {
    const nlohmann::json session = first_of(recs[i], "session");
    EXPECT_EQ(session["unit_run"], want[i].unit_run) << recs[i];
    EXPECT_EQ(session.value("scanned", nlohmann::json()), want[i].scanned) << recs[i];
    EXPECT_EQ(first_of(recs[i], "verdict")["verdict"], want[i].verdict) << recs[i];
    EXPECT_EQ(testing::record_events(recs[i]).back()["event"], "end") << recs[i];
  }
  int reports = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().rfind("j-490154203237518-", 0) == 0) ++reports;
  EXPECT_EQ(reports, 2);

  // A later loop finds the unit's earlier runs in the records directory.
  PtyProgram again(dir_, {"--simulate", "--records", "rec", "run", "look.toml", "--loop"}, {"NO_COLOR=1"});
  ASSERT_TRUE(again.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << again.shown();
  again.type("\r");
  ASSERT_TRUE(again.expect("[p]ass / [f]ail: ")) << again.shown();
  again.type("p\r");
  ASSERT_TRUE(again.expect("unit 1: PASS  IMEI 490154203237518  run 3")) << again.shown();
  ASSERT_TRUE(again.expect("units 1  passed 1  failed 0  first-pass yield 0%  retests 1")) << again.shown();
  again.type("q\r");
  EXPECT_EQ(again.exit_status(), 0) << again.shown();
  EXPECT_EQ(again.shown().find("\033[1;3"), std::string::npos) << "NO_COLOR draws no colours";
  EXPECT_EQ(first_of(records().back(), "session")["unit_run"], 3);
}

// F9 while a unit runs stops that unit at once (INTERRUPTED, the handset
// off) and the loop goes on; a signal mid-unit ends the loop with 128 + n,
// the power lines low and the record ended.
TEST_F(LineStationTest, F9StopsTheUnitASignalEndsTheLoop) {
  write_plan(60000);
  PtyProgram p(dir_, {"--simulate", "--records", "rec", "--trace", "trace.txt", "run", "look.toml", "--loop"},
               {"NO_COLOR=1"});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << p.shown();
  p.type("\r");
  ASSERT_TRUE(p.expect("[p]ass / [f]ail: ")) << p.shown();
  p.type("p\r");
  ASSERT_TRUE(p.expect(" 2  LCD pattern")) << p.shown();
  const auto f9_at = std::chrono::steady_clock::now();
  p.type("\033[2");  // F9 in two writes, as a slow link delivers it
  p.type("0~");
  ASSERT_TRUE(p.expect("verdict: INTERRUPTED (stopped by F9 during step 3)")) << p.shown();
  EXPECT_LT(std::chrono::steady_clock::now() - f9_at, std::chrono::seconds(5));
  ASSERT_TRUE(p.expect("unit 1: INTERRUPTED (stopped by F9 during step 3)")) << p.shown();
  ASSERT_TRUE(p.expect("units 1  passed 0  failed 1")) << p.shown();
  ASSERT_TRUE(p.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << p.shown();
  const std::string trace_after_f9 = testing::file_text(dir_ / "trace.txt");
  EXPECT_EQ(last_line_word(trace_after_f9, "= DTR "), "off") << trace_after_f9;
  EXPECT_EQ(last_line_word(trace_after_f9, "= RTS "), "off") << trace_after_f9;

  p.type("\r");
  ASSERT_TRUE(p.expect("[p]ass / [f]ail: ")) << p.shown();
  p.type("p\r");
  ASSERT_TRUE(p.expect(" 2  LCD pattern")) << p.shown();
  p.signal(SIGTERM);
  EXPECT_EQ(p.exit_status(), 143) << p.shown();
  EXPECT_NE(p.shown().find("verdict: INTERRUPTED (terminated (SIGTERM) during step 3)"), std::string::npos)
      << p.shown();

  const std::vector<fs::path> recs = records();
  ASSERT_EQ(recs.size(), 2u);
  const std::string how[] = {"run ended: stopped by F9", "run ended: terminated (SIGTERM)"};
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(first_of(recs[i], "verdict")["verdict"], "interrupted") << recs[i];
    const nlohmann::json end = testing::record_events(recs[i]).back();
    EXPECT_EQ(end["event"], "end") << recs[i];
    EXPECT_EQ(end["how"], how[i]) << recs[i];
  }
  // The power lines' last word in the trace: both low (DTR = MAIN SUPPLY, RTS = IGNITION).
  const std::string trace = testing::file_text(dir_ / "trace.txt");
  EXPECT_EQ(last_line_word(trace, "= DTR "), "off") << trace;
  EXPECT_EQ(last_line_word(trace, "= RTS "), "off") << trace;
}

// How a loop ends: q with 0 after any verdict; 2 for a refused plan or
// options, before anything is powered; 3 when the adapter's port is gone and
// --wait-port ran out.
TEST_F(LineStationTest, ExitStatusesOfTheLoop) {
  write_plan(10);
  std::ofstream(dir_ / "bad.toml") << "name = \"bad\"\n[[step]]\ntype = \"warp\"\n";
  const struct {
    std::vector<std::string> args;
    bool start_a_unit;
    std::string said;
    int status;
  } rows[] = {
      {{"--simulate", "run", "bad.toml", "--loop"}, false, "the plan is refused; nothing was powered", 2},
      {{"--simulate", "run", "look.toml", "--loop", "--junit", "{imei}.xml"}, false, "--junit FILE needs {time}", 2},
      {{"--device", (dir_ / "gone").string(), "--wait-port", "1", "run", "look.toml", "--loop"}, true,
       "the adapter's port did not come back within --wait-port 1 s: the loop ends", 3},
  };
  for (const auto& r : rows) {
    PtyProgram p(dir_, r.args, {"NO_COLOR=1"});
    ASSERT_TRUE(p.started());
    if (r.start_a_unit) {
      ASSERT_TRUE(p.expect(" NEXT HANDSET: Enter STARTS, q ENDS ")) << p.shown();
      p.type("\r");
    }
    EXPECT_EQ(p.exit_status(), r.status) << p.shown();
    EXPECT_NE(p.shown().find(r.said), std::string::npos) << p.shown();
  }
}

}  // namespace
}  // namespace kr7q
