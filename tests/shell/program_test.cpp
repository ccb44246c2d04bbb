// The real program: its options, and a smoke run in a real terminal (tmux).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_sysfs.h"
#include "support/record_events.h"
#include "support/test_dir.h"
#include "version.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-prog");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) { return testing::file_text(p); }

  // Runs the program with args (shell words) and no terminal: standard input
  // from /dev/null, output to files (standard output to out_to when given).
  // env: "NAME=value" words put before it.
  // before: a command that runs the program (setpriv ...), or "".
  Result run(const std::string& args, const std::string& env = "", const fs::path& out_to = {},
             const std::string& before = "") {
    const fs::path out = out_to.empty() ? dir_ / "out" : out_to, err = dir_ / "err";
    const std::string cmd = std::string("cd '") + dir_.string() + "' && " + home_env() + " " + env + " " + before +
                            " '" KR7Q_BINARY "' " + args + " </dev/null >'" + out.string() + "' 2>'" +
                            err.string() + "'";
    const int w = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = out_to.empty() ? read(out) : "";
    r.err = read(err);
    return r;
  }

  // The user's configuration and state under the test's directory: a run
  // neither reads the developer's configuration nor leaves records in the
  // developer's home.
  std::string home_env() const {
    return "XDG_CONFIG_HOME='" + (dir_ / "config").string() + "' XDG_STATE_HOME='" + (dir_ / "state").string() +
           "'";
  }

  fs::path dir_;
};

TEST_F(ProgramTest, HelpDescribesOptionsAndSettings) {
  const Result r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
  for (const char* word : {"KR7Q", "PORT", "LOG", "DBG.DOC", "APP", "--device", "--simulate",
                           "--list-commands", "--list-ports", "--version", "-V", "--help", "Shift-F4",
                           "Ctrl-F9", "--records", "KR7Q_RECORDS", "--trace", "KR7Q_TRACE", "--trace-keep",
                           "--bench-id", "--summary"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST_F(ProgramTest, VersionPrintsTheVersionTheCopyrightAndTheLicence) {
  for (const char* args : {"--version", "-V", "--vers"}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "kr7q-station " KR7Q_STATION_VERSION "\n"
                     "Copyright 2026 The KR7Q station developers\n"
                     "SPDX-License-Identifier: Apache-2.0\n");
  }
}

// The ports of a fake machine (sys/, dev/, proc/ under KR7Q_PORTS_ROOT), one a
// line, the by-id name first; none at all is said in words, and is no error.
TEST_F(ProgramTest, ListPortsPrintsOneLineAPortWithoutATerminal) {
  testing::FakeSysfs machine(dir_ / "machine");
  const Result r = run("--list-ports", "KR7Q_PORTS_ROOT='" + machine.root().string() + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
  EXPECT_NE(r.out.find("\n/dev/serial/by-id/usb-Acme_USB_Serial_A1B2-if00-port0 = /dev/ttyUSB0  ftdi_sio"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("in use by pid 4242 (minicom, file lock)"), std::string::npos) << r.out;

  fs::create_directories(dir_ / "bare/sys/class/tty/tty0");
  const Result none = run("--list-ports", "KR7Q_PORTS_ROOT='" + (dir_ / "bare").string() + "'");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "no serial ports found\n");

  const Result unreadable = run("--list-ports", "KR7Q_PORTS_ROOT='" + (dir_ / "absent").string() + "'");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("cannot be listed"), std::string::npos) << unreadable.err;
}

TEST_F(ProgramTest, BadCommandLinesExitTwoWithOneLineAndHint) {
  for (const char* args : {"--frobnicate", "extra", "--device", "--help=x", "--simulate=", "-- -V", "--records",
                           "--trace=", "--trace-keep x", "--trace-keep 100", "--bench-id", "--summary a b",
                           "--summary --format xml", "--summary --since yesterday", "--format csv",
                           "--plan x identify", "--junit r.xml identify"}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // One line saying what is wrong, one pointing at --help.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, BadSimulationProfileStopsBeforeAnythingStarts) {
  std::ofstream(dir_ / "bad.profile") << "boot_ms = 100\nno_such_key = 1\n";
  const Result r = run("--simulate=bad.profile");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bad.profile"), std::string::npos) << r.err;
  const Result missing = run("--simulate=absent.profile");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("absent.profile"), std::string::npos) << missing.err;
}

TEST_F(ProgramTest, RecordsAndTraceThatCannotBeWrittenStopTheStartWithTheReason) {
  std::ofstream(dir_ / "plain") << "x";
  const struct {
    const char* args;
    const char* reason;
  } rows[] = {
      {"--simulate --records missing", "records directory missing: No such file or directory"},
      {"--simulate --records plain", "plain is not a directory"},
      {"--simulate --trace missing/frames.trace", "trace file missing/frames.trace"},
      {"--simulate --trace .", "trace"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    const Result res = run(r.args);
    EXPECT_EQ(res.status, 2);
    EXPECT_NE(res.err.find(r.reason), std::string::npos) << res.err;
  }
  // The environment names them too.
  const Result env = run("--simulate", "KR7Q_RECORDS=missing");
  EXPECT_EQ(env.status, 2);
  EXPECT_NE(env.err.find("records directory missing"), std::string::npos) << env.err;
}

TEST_F(ProgramTest, SummaryReadsARecordsDirectory) {
  fs::create_directories(dir_ / "rec");
  std::ofstream(dir_ / "rec" / "unknown-20261222T090000.000Z.json")
      << "{\"t\":\"2026-12-22T09:00:00.000Z\",\"event\":\"session\",\"mode\":\"normal\"}\n{oops\n";
  const Result r = run("--summary rec");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("2026-12-22T09:00:00.000Z  unknown          normal", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("unknown-20261222T090000.000Z.json:2: damaged line skipped"), std::string::npos) << r.err;
  EXPECT_EQ(run("--summary absent").status, 2);
}

// --summary alone reads the records directory the station records into; a
// directory given after it or with '=' is read instead; the forms and the
// filters go with it.
TEST_F(ProgramTest, SummaryWithoutADirectoryReadsTheRecordsDirectory) {
  const std::string session =
      "{\"t\":\"2026-12-22T09:00:00.000Z\",\"event\":\"session\",\"mode\":\"normal\",\"bench\":\"B7\"}\n";
  fs::create_directories(dir_ / "state" / "kr7q-station" / "records");
  std::ofstream(dir_ / "state" / "kr7q-station" / "records" / "unknown-20261222T090000.000Z.jsonl") << session;
  fs::create_directories(dir_ / "other");
  std::ofstream(dir_ / "other" / "unknown-20261223T090000.000Z.jsonl")
      << "{\"t\":\"2026-12-23T09:00:00.000Z\",\"event\":\"session\",\"mode\":\"test-set\"}\n";
  const struct {
    const char* args;
    const char* starts;  // what standard output starts with
  } rows[] = {
      {"--summary", "2026-12-22T09:00:00.000Z  unknown          normal"},
      {"--summary other", "2026-12-23T09:00:00.000Z  unknown          test-set"},
      {"--summary=other", "2026-12-23T09:00:00.000Z"},
      {"--format json --summary", "{\"kind\":\"session\",\"file\":\"unknown-20261222T090000.000Z.jsonl\""},
      {"--summary --format csv --bench B7", "kind,file,start,imei,"},
      {"--records other --summary", "2026-12-23T09:00:00.000Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    const Result r = run(row.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(row.starts, 0), 0u) << r.out;
  }
  const Result filtered = run("--summary --since 2026-12-23");
  EXPECT_EQ(filtered.status, 0);
  EXPECT_EQ(filtered.out, "");
  EXPECT_NE(filtered.err.find("passes the filters"), std::string::npos) << filtered.err;
  const Result off = run("--no-records --summary");
  EXPECT_EQ(off.status, 2);
  EXPECT_NE(off.err.find("--summary DIR"), std::string::npos) << off.err;
}

// run PLAN --junit FILE: the run as JUnit XML that xmllint reads, FILE's
// fields filled in; a plan refused, or a FILE that cannot be made, leaves
// everything untouched and powers nothing.
TEST_F(ProgramTest, JunitReportOfARunAndNoneOfARefusedPlan) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
  std::ofstream(dir_ / "good.toml") << "name = \"good\"\n[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n"
                                       "[[step]]\ntype = \"measure\"\nname = \"high\"\nmeasure = \"rssi\"\nmax = -100\n";
  std::ofstream(dir_ / "bad.toml") << "[[step]]\ntype = \"send\"\ncommand = \"SET_PLX\"\n";
  fs::create_directory(dir_ / "rec");
  const Result r = run("--simulate=fast.profile --records rec --bench-id B7 --operator ann run good.toml --junit "
                       "'junit-{imei}.xml'");
  EXPECT_EQ(r.status, 4) << r.err;
  const fs::path file = dir_ / "junit-490154203237518.xml";
  ASSERT_TRUE(fs::exists(file)) << r.err;
  const auto xpath = [&](const char* expr) {
    const std::string cmd = "xmllint --xpath '" + std::string(expr) + "' '" + file.string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string got;
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    ::pclose(p);
    return got;
  };
  EXPECT_EQ(xpath("string(//testsuite/@name)"), "good\n");
  EXPECT_EQ(xpath("string(//testsuite/@tests)"), "2\n");
  EXPECT_EQ(xpath("string(//testsuite/@failures)"), "1\n");
  EXPECT_EQ(xpath("string(//property[@name=\"operator\"]/@value)"), "ann\n");
  EXPECT_EQ(xpath("string(//property[@name=\"bench\"]/@value)"), "B7\n");
  EXPECT_EQ(xpath("string(//testcase[2]/failure/@type)"), "FAIL\n");

  std::ofstream(dir_ / "kept.xml") << "earlier report";
  fs::remove_all(dir_ / "rec");
  fs::create_directory(dir_ / "rec");
  const Result refused = run("--simulate=fast.profile --records rec run bad.toml --junit kept.xml");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(read(dir_ / "kept.xml"), "earlier report");
  const Result nowhere = run("--simulate=fast.profile --records rec run good.toml --junit none/r.xml");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("the directory none does not exist; nothing was powered"), std::string::npos)
      << nowhere.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "rec")) << "no session was recorded";
}

TEST_F(ProgramTest, InteractiveRunNeedsATerminal) {
  for (const char* args : {"", "--simulate"}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, OutputThatCannotBeWrittenFails) {
  fs::create_directories(dir_ / "rec");
  std::ofstream(dir_ / "rec" / "unknown-20261222T090000.000Z.json")
      << "{\"t\":\"2026-12-22T09:00:00.000Z\",\"event\":\"session\",\"mode\":\"normal\"}\n";
  for (const char* args : {"--help", "--version", "--list-commands", "--summary rec"}) {
    SCOPED_TRACE(args);
    const Result r = run(args, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
  }
}

// A job needs no terminal: output to a file, the handset simulated; its
// command-line mistakes are refused like any other.
TEST_F(ProgramTest, JobsRunWithoutATerminal) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
  const Result r = run("identify --json --simulate=fast.profile");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"imei\": \"490154203237518\""), std::string::npos) << r.out;
  for (const char* args : {"identify extra", "send", "trim-backup", "--json send GET_IMEI"}) {
    SCOPED_TRACE(args);
    const Result bad = run(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.out.empty());
  }
}

// A plan runs without a terminal; a damaged one is refused whole before
// anything starts: no session is recorded, nothing is powered.
TEST_F(ProgramTest, PlansRunAndADamagedPlanIsRefusedBeforeAnythingStarts) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
  std::ofstream(dir_ / "good.toml") << "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n";
  fs::create_directory(dir_ / "rec");
  const Result good = run("--simulate=fast.profile --records rec run good.toml");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.out.find("verdict: PASS (1 step passed)\n"), std::string::npos) << good.out;
  // The record names the operator as the settings give it, and the job.
  std::ofstream(dir_ / "op.conf") << "records = rec\noperator = \"From File\"\n";
  const struct {
    const char* args;
    const char* env;
    const char* op;  // nullptr: the record names none
  } operators[] = {
      {"", "", nullptr},
      {"--operator 'A. Tech'", "KR7Q_OPERATOR=Env", "A. Tech"},
      {"", "KR7Q_OPERATOR=Env", "Env"},
      {"--config op.conf", "", "From File"},
  };
  for (const auto& o : operators) {
    SCOPED_TRACE(std::string(o.args) + " " + o.env);
    fs::remove_all(dir_ / "rec");
    fs::create_directory(dir_ / "rec");
    const Result r = run(std::string("--simulate=fast.profile --records rec ") + o.args + " run good.toml", o.env);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::distance(fs::directory_iterator(dir_ / "rec"), {}), 1);
    const auto events = testing::record_events(fs::directory_iterator(dir_ / "rec")->path());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0]["job"], "run");
    EXPECT_EQ(events[0].value("operator", "(none)"), o.op != nullptr ? o.op : "(none)");
    EXPECT_EQ(events[1]["event"], "plan");
    EXPECT_EQ(events[1]["file"], "good.toml");
  }
  // The example that fails does so on its profile, with the exit status of a limit missed.
  const fs::path plans = fs::path(KR7Q_SOURCE_DIR) / "plans";
  const Result release = run("--simulate=" + (plans / "old-software.profile").string() + " run " +
                             (plans / "software-release.toml").string());
  EXPECT_EQ(release.status, 4) << release.err;
  EXPECT_NE(release.out.find("verdict: FAIL (first failed: software version)\n"), std::string::npos) << release.out;

  std::ofstream(dir_ / "bad.toml") << "[[step]]\ntype = \"send\"\ncommand = \"SET_PLX\"\n\n"
                                      "[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\n";
  fs::remove_all(dir_ / "rec");
  fs::create_directory(dir_ / "rec");
  const Result bad = run("--simulate=fast.profile --records rec run bad.toml");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "kr7q-station: run: bad.toml:3: 'SET_PLX' is not in the command dictionary (see --list-commands)\n"
            "kr7q-station: run: bad.toml:5: the operator question needs a terminal to be answered on: run the "
            "plan at one, or add unattended = true at the top of the plan to take the step's default without one\n"
            "kr7q-station: run: the plan is refused; nothing was powered\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "rec")) << "no session was recorded";
  const Result missing = run("--simulate run none.toml");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read the plan none.toml"), std::string::npos) << missing.err;
}

// The adapter's end of a pseudo-terminal whose handset answers every frame at
// once (the mode acknowledgement gets none, as on the handset) and sends the
// start-up frame every 300 ms until the station's first frame: enough for a
// run's power-up.
class AnsweringPeer {
 public:
  AnsweringPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::ptsname(master_);
    // An end of its own keeps the line raw before the station opens it.
    own_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(own_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(own_, TCSANOW, &t);
    thread_ = std::thread([this] { run(); });
  }
  ~AnsweringPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(own_);
    ::close(master_);
  }
  const std::string& device() const { return slave_; }
  int frames() const { return frames_.load(); }
  // Milliseconds since the last frame came.
  int64_t quiet_ms() const { return now_ms() - last_ms_.load(); }

 private:
  static int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void run() {
    const uint8_t startup[] = {0x00, 0x80, 0x01, 0x5A}, mode_ack[] = {0x00, 0x80, 0x01, 0x5C};
    const uint8_t answer[] = {0x00, 0x80, 0x02, 0x1A, 0x40};
    std::vector<uint8_t> frame;
    int64_t next_startup = 0;
    while (!stop_) {
      if (frames_ == 0 && now_ms() >= next_startup) {
        (void)!::write(master_, startup, sizeof startup);
        next_startup = now_ms() + 300;
      }
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
      uint8_t buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        if (frame.empty() && buf[i] != 0x00) continue;
        frame.push_back(buf[i]);
        if (frame.size() >= 3 && frame.size() == static_cast<size_t>(frame[2]) + 3) {
          ++frames_;
          last_ms_ = now_ms();
          if (!(frame.size() == 4 && std::memcmp(frame.data(), mode_ack, 4) == 0))
            (void)!::write(master_, answer, sizeof answer);
          frame.clear();
        }
      }
    }
  }
  int master_ = -1, own_ = -1;
  std::string slave_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> frames_{0};
  std::atomic<int64_t> last_ms_{0};
};

// A run busy in a step that never waits (the test hook) still ends on a
// signal: after 1 s, or at once on a second signal, the handler itself drops
// DTR and RTS on the port (seen by strace as the modem-line ioctl: a
// pseudo-terminal has no such lines to look at), says so, and exits 128 + n.
TEST_F(ProgramTest, ASignalEndsABusyRunWithBothLinesDropped) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace not installed";
  struct Case {
    std::vector<int> signals;
    int status;
    const char* said;
  } cases[] = {
      {{SIGINT}, 130, "kr7q-station: SIGINT not acted on within 1 s: the handset was switched off unsaved"},
      {{SIGTERM, SIGHUP}, 129, "kr7q-station: SIGHUP a second time: the handset was switched off unsaved"},
  };
  std::ofstream(dir_ / "plan.toml") << "[[step]]\ntype = \"pause\"\nms = 100\n";
  const auto wait_for = [](auto pred) {
    for (int i = 0; i < 400 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return pred();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    AnsweringPeer peer;
    ASSERT_FALSE(peer.device().empty());
    const fs::path out = dir_ / "out", err = dir_ / "err", trace = dir_ / "strace", attached = dir_ / "attached";
    const pid_t station = ::fork();
    ASSERT_GE(station, 0);
    if (station == 0) {
      const int in = ::open("/dev/null", O_RDONLY), o = ::creat(out.c_str(), 0644), e = ::creat(err.c_str(), 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::setenv("KR7Q_TEST_BUSY_STEP_MS", "60000", 1);
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::execl(KR7Q_BINARY, KR7Q_BINARY, "--no-records", "--device", peer.device().c_str(), "run", "plan.toml",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Powered up and busy: the peer hears nothing more.
    ASSERT_TRUE(wait_for([&] { return peer.frames() > 5 && peer.quiet_ms() > 500; })) << read(err);
    // The last case's strace files go first: their "attached" must not be taken for this one's.
    fs::remove(trace);
    fs::remove(attached);
    const std::string attach = "strace -p " + std::to_string(station) + " -e trace=ioctl -o '" + trace.string() +
                               "' 2>'" + attached.string() + "' &";
    ASSERT_EQ(std::system(attach.c_str()), 0);
    ASSERT_TRUE(wait_for([&] { return read(attached).find("attached") != std::string::npos; })) << read(attached);
    const auto sent = std::chrono::steady_clock::now();
    for (size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first is taken alone
      ::kill(station, c.signals[i]);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(station, &status, 0), station);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_LT(took, 10.0) << "the busy step lasts a minute";  // far below it, with room for a loaded machine
    EXPECT_NE(read(err).find(c.said), std::string::npos) << read(err);
    ASSERT_TRUE(wait_for([&] { return read(trace).find("+++ exited") != std::string::npos; })) << read(trace);
    EXPECT_NE(read(trace).find("TIOCMBIC, [TIOCM_DTR|TIOCM_RTS]"), std::string::npos) << read(trace);
  }
}

// A profile's state file keeps what one run programmed for the next; one that
// is no good stops the run before anything starts and is left as it was.
TEST_F(ProgramTest, TheSimulatedHandsetKeepsItsMemoryBetweenRuns) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\nstate = bench.state\n";
  Result r = run("--simulate=fast.profile send PRG_CALL_LIMIT 2A");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("--simulate=fast.profile send GET_CALL_LIMIT");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("answer: 00 80 02 1A 2A"), std::string::npos) << r.out;

  const std::string state = read(dir_ / "bench.state");
  std::ofstream(dir_ / "bench.state", std::ios::app) << "call_limit = 3\n";
  const std::string damaged = read(dir_ / "bench.state");
  r = run("--simulate=fast.profile send GET_CALL_LIMIT");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << r.out;
  const std::string line = std::to_string(std::count(state.begin(), state.end(), '\n') + 1);
  EXPECT_NE(r.err.find("kr7q-station: bench.state:" + line +
                       ": call_limit is given again"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read(dir_ / "bench.state"), damaged);
}

// A full disk (a file-size limit here) stops both the record and the trace:
// each problem is a line of its own, each line with the program's name.
TEST_F(ProgramTest, RecordProblemsAreOneLineEachWithTheProgramsName) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
  fs::create_directory(dir_ / "rec");
  const Result r = run("identify --simulate=fast.profile --records rec --trace frames.trace",
                       "trap '' XFSZ; ulimit -f 2;");
  std::istringstream lines(r.err);
  std::vector<std::string> told;
  for (std::string l; std::getline(lines, l);) told.push_back(l);
  ASSERT_EQ(told.size(), 2u) << r.err;
  EXPECT_EQ(told[0].rfind("kr7q-station: session records incomplete (writing rec/unknown-", 0), 0u) << told[0];
  EXPECT_EQ(told[1].rfind("kr7q-station: the trace frames.trace is incomplete", 0), 0u) << told[1];
}

// Records are kept without being asked for: the default directory is made
// (mode 0750, parents too) and named on standard error by the run that makes
// it only; --no-records and records = off keep none.
TEST_F(ProgramTest, RecordsAreKeptByDefaultUnlessTurnedOff) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
  const fs::path records = dir_ / "state/kr7q-station/records";
  const auto files_in = [](const fs::path& d) {
    std::error_code ec;
    return std::distance(fs::directory_iterator(d, ec), fs::directory_iterator());
  };
  const Result first = run("identify --simulate=fast.profile");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("session records go to " + records.string()), std::string::npos) << first.err;
  struct stat st {};
  ASSERT_EQ(::stat(records.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(files_in(records), 1);
  const Result second = run("identify --simulate=fast.profile");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err.find("session records go to"), std::string::npos) << second.err;
  EXPECT_EQ(files_in(records), 2);

  // Without XDG_STATE_HOME the home's .local/state.
  const Result home = run("identify --simulate=fast.profile", "XDG_STATE_HOME= HOME='" + (dir_ / "home").string() + "'");
  EXPECT_EQ(home.status, 0) << home.err;
  EXPECT_EQ(files_in(dir_ / "home/.local/state/kr7q-station/records"), 1);

  fs::remove_all(dir_ / "state");
  EXPECT_EQ(run("identify --no-records --simulate=fast.profile").status, 0);
  fs::create_directories(dir_ / "config/kr7q-station");
  std::ofstream(dir_ / "config/kr7q-station/config") << "records = off\n";
  const Result off = run("identify --simulate=fast.profile");
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_FALSE(fs::exists(dir_ / "state")) << "records kept although turned off";
}

// A directory named for the records that is not there is a mistake, wherever
// it was named: the start stops, and no record goes to the default place.
TEST_F(ProgramTest, NamedRecordsDirectoryThatIsMissingStopsTheStart) {
  const struct {
    const char* args;
    const char* env;
    const char* config;  // the user's configuration file
  } rows[] = {
      {"identify --simulate --records missing", "", ""},
      {"identify --simulate", "KR7Q_RECORDS=missing", ""},
      {"identify --simulate", "", "records = missing\n"},
      {"--simulate", "", "records = missing\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.args) + " " + r.env + " " + r.config);
    fs::create_directories(dir_ / "config/kr7q-station");
    std::ofstream(dir_ / "config/kr7q-station/config") << r.config;
    const Result res = run(r.args, r.env);
    EXPECT_EQ(res.status, 2);
    EXPECT_NE(res.err.find("records directory missing"), std::string::npos) << res.err;
    EXPECT_FALSE(fs::exists(dir_ / "state"));
  }
}

// Run as another user whose HOME (or configuration directory) it may not
// enter: a default path behind a directory it cannot search is no file, said
// in one line; a file it cannot read, or one --config names, stops the start.
TEST_F(ProgramTest, AConfigurationPathThatCannotBeSearchedIsNoFile) {
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  const fs::path locked = dir_ / "locked", open = dir_ / "open";
  fs::create_directories(locked / ".config/kr7q-station");
  std::ofstream(locked / ".config/kr7q-station/config") << "records = off\n";
  fs::permissions(locked, fs::perms::owner_all);
  fs::create_directories(open / "kr7q-station");
  std::ofstream(open / "kr7q-station/config") << "records = off\n";
  fs::permissions(open / "kr7q-station/config", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string no_xdg = "XDG_CONFIG_HOME= HOME='" + locked.string() + "'";
  const struct {
    const char* what;
    std::string env;
    std::string args;
    const char* err;  // a line standard error holds
    bool started;     // the run got past the configuration (to the plan it cannot find)
  } rows[] = {
      {"a home it cannot enter", no_xdg, "", "no configuration read from " , true},
      {"a file it cannot read", "XDG_CONFIG_HOME='" + open.string() + "'", "", "cannot read the configuration file", false},
      {"--config behind a directory it cannot search", no_xdg,
       "--config '" + (locked / ".config/kr7q-station/config").string() + "'", "cannot read the configuration file", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const Result res = run(r.args + " --no-records run missing.toml", r.env, {}, as_nobody);
    EXPECT_EQ(res.status, 2) << res.err;
    EXPECT_NE(res.err.find(r.err), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("cannot read the plan") != std::string::npos, r.started) << res.err;
    if (r.started) {
      EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 2) << "one line for the file, one for the plan\n"
                                                                       << res.err;
      EXPECT_NE(res.err.find("cannot be searched (Permission denied); taken as no file"), std::string::npos) << res.err;
    }
  }
}

// The files set what the environment does not; --config replaces both; a
// mistake names the file and the line and nothing starts.
TEST_F(ProgramTest, ConfigurationFilesSetTheBenchUnderTheEnvironment) {
  std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
  fs::create_directories(dir_ / "config/kr7q-station");
  const fs::path user = dir_ / "config/kr7q-station/config";
  std::ofstream(user) << "# bench 7\nlog = 4, CFG.LOG\nrecords = off\n";
  std::ofstream(dir_ / "other.conf") << "log = 4, OTHER.LOG  # only this file\nrecords = off\n";
  const struct {
    const char* args;
    const char* env;
    const char* written;  // the log file the run writes
  } rows[] = {
      {"identify --simulate=fast.profile", "", "CFG.LOG"},
      {"identify --simulate=fast.profile", "LOG='4, ENV.LOG'", "ENV.LOG"},
      {"identify --simulate=fast.profile --config other.conf", "", "OTHER.LOG"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    for (const char* f : {"CFG.LOG", "ENV.LOG", "OTHER.LOG"}) fs::remove(dir_ / f);
    const Result res = run(r.args, r.env);
    EXPECT_EQ(res.status, 0) << res.err;
    for (const char* f : {"CFG.LOG", "ENV.LOG", "OTHER.LOG"})
      EXPECT_EQ(fs::exists(dir_ / f), std::string(f) == r.written) << f;
  }

  std::ofstream(user) << "records = off\nport = 9\n";
  const Result bad = run("identify --simulate=fast.profile");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("kr7q-station: " + user.string() + ":2: port must be a COM port number from 1 to 4", 0),
            0u)
      << bad.err;
  const Result absent = run("identify --simulate --config absent.conf");
  EXPECT_EQ(absent.status, 2);
  EXPECT_NE(absent.err.find("absent.conf: cannot read the configuration file"), std::string::npos) << absent.err;
}

TEST_F(ProgramTest, ListCommandsPrintsTheDictionary) {
  const Result r = run("--list-commands");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("0\t", 0), 0u) << r.out.substr(0, 80);
  EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 700);
}

// The real binary in a real terminal: tmux with its own server socket.
class TmuxSmoke : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    socket_ = "kr7q-smoke-" + std::to_string(::getpid());
    pid_ = dir_ / "pid";
    status_ = dir_ / "status";
    err_ = dir_ / "stderr";
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server >/dev/null 2>&1");
    ProgramTest::TearDown();
  }
  int tmux(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " -f /dev/null " + args).c_str());
  }
  std::string capture() {
    const fs::path cap = dir_ / "capture";
    tmux("capture-pane -p -t smoke >'" + cap.string() + "' 2>/dev/null");
    return read(cap);
  }
  // Polls (real time: this is a real terminal) until pred holds or 10 s pass.
  template <typename Pred>
  bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
  }
  // Starts the program in a new tmux session of cols x rows: env are
  // assignments put before it (quote values with double quotes), args its
  // options. Its pid goes to pid_ and its
  // exit status to status_ once it ends.
  void start(const std::string& env, const std::string& args, int cols, int rows) {
    const fs::path script = dir_ / "smoke.sh";
    std::ofstream(script) << "cd '" << dir_.string() << "'\n"
                          << "sh -c 'echo $$ >\"" << pid_.string() << "\"; exec env LC_ALL=C.UTF-8 XDG_CONFIG_HOME="
                          << (dir_ / "config").string() << " XDG_STATE_HOME=" << (dir_ / "state").string() << " "
                          << env << " \"" KR7Q_BINARY "\" " << args << "' 2>'" << err_.string()
                          << "'\necho $? >'" << status_.string() << "'\n";
    ASSERT_EQ(tmux("new-session -d -s smoke -x " + std::to_string(cols) + " -y " +
                   std::to_string(rows) + " 'sh " + script.string() + "' \\; set -g escape-time 0"),
              0);
  }
  // The exit status once the program has ended, "" if it has not within 10 s.
  std::string ended() {
    eventually([&] { return !read(status_).empty(); });
    return read(status_);
  }
  static std::string line(const std::string& screen, int n) {
    std::istringstream in(screen);
    std::string l;
    for (int i = 0; i <= n && std::getline(in, l); ++i) {
    }
    return l;
  }

  std::string socket_;
  fs::path pid_, status_, err_;  // where the run leaves its pid, exit status, standard error
};

TEST_F(TmuxSmoke, MenuInARealTerminalAndEscExitsZero) {
  start("", "--simulate", 100, 30);
  ASSERT_TRUE(eventually([&] { return capture().find("TEST-SET MODE") != std::string::npos; }))
      << capture();
  const std::string screen = capture();
  const std::string across = "\u2550";  // CP437 0xCD, drawn as its Unicode form
  std::string top = std::string(24, ' ') + "\u2554", bottom = std::string(24, ' ') + "\u255A";
  for (int i = 0; i < 28; ++i) top += across, bottom += across;
  top += "\u2557";
  bottom += "\u255D";
  EXPECT_EQ(line(screen, 8), top) << screen;
  EXPECT_EQ(line(screen, 9), std::string(24, ' ') + "\u2551 TEST-SET MODE (ZAMBRO)     \u2551");
  EXPECT_EQ(line(screen, 10), std::string(24, ' ') + "\u2551 NORMAL   MODE (Emulat)     \u2551");
  EXPECT_EQ(line(screen, 11), std::string(24, ' ') + "\u2551 SOFT-SIM MODE (Emulat)     \u2551");
  EXPECT_EQ(line(screen, 12), bottom);
  EXPECT_EQ(line(screen, 15), std::string(29, ' ') + "[ESC] to END of PROGRAM");

  // Alt with a letter or digit reaches the program as Esc and the character at
  // once: it must not count as the Esc that ends the program.
  tmux("send-keys -t smoke M-x M-1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(read(status_).empty()) << "ended by an Alt key";
  EXPECT_NE(capture().find("TEST-SET MODE"), std::string::npos);

  tmux("send-keys -t smoke Escape");
  EXPECT_EQ(ended(), "0\n") << capture();
}

// The colour codes (foreground and background, 30 to 47 and 90 to 107, not
// the defaults 39 and 49) in
// the SGR sequences of a capture with escapes, and whether any asks for
// reverse video.
struct SgrUse {
  int colours = 0;
  bool reverse = false;
};
SgrUse sgr_use(const std::string& screen) {
  SgrUse u;
  for (size_t at = screen.find("\x1b["); at != std::string::npos; at = screen.find("\x1b[", at + 2)) {
    const size_t end = screen.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || screen[end] != 'm') continue;
    std::istringstream params(screen.substr(at + 2, end - at - 2));
    bool extended = false;  // after 38 or 48 the next numbers are the colour
    for (std::string p; std::getline(params, p, ';');) {
      const int n = p.empty() ? 0 : std::stoi(p);
      if (extended) continue;
      if (((n >= 30 && n <= 47) || (n >= 90 && n <= 107)) && n != 38 && n != 39) ++u.colours;
      if (n == 38 || n == 48) extended = true;
      if (n == 7) u.reverse = true;
    }
  }
  return u;
}

// NO_COLOR, whatever its value, draws the screen as on a terminal without
// colours: the highlighted menu row in reverse video, no colour at all.
TEST_F(TmuxSmoke, NoColorDrawsWithoutColours) {
  const struct {
    const char* env;
    bool colours;
  } rows[] = {{"", true}, {"NO_COLOR=1", false}, {"NO_COLOR=", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.env);
    fs::remove(status_);
    start(r.env, "--simulate --no-records", 100, 30);
    ASSERT_TRUE(eventually([&] { return capture().find("TEST-SET MODE") != std::string::npos; })) << capture();
    const fs::path cap = dir_ / "capture-e";
    tmux("capture-pane -e -p -t smoke >'" + cap.string() + "' 2>/dev/null");
    const SgrUse u = sgr_use(read(cap));
    EXPECT_EQ(u.colours > 0, r.colours) << u.colours;
    if (!r.colours) {
      EXPECT_TRUE(u.reverse) << "the highlighted row is not in reverse video";
    }
    tmux("send-keys -t smoke Escape");
    EXPECT_EQ(ended(), "0\n");
    tmux("kill-session -t smoke >/dev/null 2>&1");
  }
}

// A terminal too small for the station shows a notice, and a key typed then
// (here Enter, which would start the test-set mode unseen) does nothing; once
// enlarged, the menu is there as it was.
TEST_F(TmuxSmoke, TooSmallTerminalShowsANoticeAndIgnoresKeys) {
  start("", "--simulate", 30, 20);
  // The notice is wrapped at the terminal's width, not cut.
  ASSERT_TRUE(eventually([&] { return capture().find("terminal too small (30x20):") == 0; }))
      << capture();
  const std::string notice = capture();
  EXPECT_EQ(line(notice, 0), "terminal too small (30x20):");
  EXPECT_EQ(line(notice, 1), "enlarge it to 80x25; keys are");
  EXPECT_EQ(line(notice, 2), "ignored until then");
  tmux("send-keys -t smoke Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux("resize-window -t smoke -x 100 -y 30");
  ASSERT_TRUE(eventually([&] { return capture().find("[ESC] to END of PROGRAM") != std::string::npos; }))
      << capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string screen = capture();
  EXPECT_NE(screen.find("TEST-SET MODE (ZAMBRO)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("1:END"), std::string::npos) << "a mode started unseen:\n" << screen;

  tmux("send-keys -t smoke Escape");
  EXPECT_EQ(ended(), "0\n") << capture();
}

// Ending by a key keeps status 0; a signal (Ctrl-C included) ends through the
// same shut-down with the status a shell gives a signalled program.
TEST_F(TmuxSmoke, ExitStatusTellsKeysFromSignals) {
  struct Case {
    const char* name;
    const char* keys;    // tmux key names sent at the menu
    const char* signal;  // or a signal sent with kill
    const char* status;
  };
  const Case cases[] = {
      {"Esc", "Escape", nullptr, "0\n"},
      {"F1", "F1", nullptr, "0\n"},
      {"Shift-F5", "S-F5", nullptr, "0\n"},
      {"Ctrl-F9 in the keypad mode", "Down Enter C-F9", nullptr, "0\n"},
      {"Ctrl-C", "C-c", nullptr, "130\n"},
      {"SIGINT", nullptr, "INT", "130\n"},
      {"SIGTERM", nullptr, "TERM", "143\n"},
      {"SIGHUP", nullptr, "HUP", "129\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(status_);
    fs::remove(pid_);
    start("", "--simulate", 100, 30);
    ASSERT_TRUE(eventually([&] { return capture().find("TEST-SET MODE") != std::string::npos; }))
        << capture();
    if (c.keys) {
      for (std::istringstream words(c.keys); words;) {
        std::string key;
        if (!(words >> key)) break;
        tmux("send-keys -t smoke " + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    } else {
      EXPECT_EQ(std::system(("kill -" + std::string(c.signal) + " " + read(pid_)).c_str()), 0);
    }
    EXPECT_EQ(ended(), c.status) << capture();
    tmux("kill-session -t smoke >/dev/null 2>&1");
  }
}

// A terminal that cannot place the cursor is refused before anything starts.
TEST_F(TmuxSmoke, TerminalThatCannotPlaceTheCursorIsRefused) {
  start("TERM=dumb", "--simulate", 100, 30);
  EXPECT_EQ(ended(), "2\n") << capture();
  EXPECT_NE(read(err_).find("terminal type \"dumb\" cannot place the cursor"), std::string::npos)
      << read(err_);
}

// A port failure's reason is on the screen under the power-up's own line, and
// on standard error at the end (the log is off here).
TEST_F(TmuxSmoke, PortFailureReasonIsOnTheScreenAndAtExit) {
  start("PORT=5", "--simulate", 100, 30);
  ASSERT_TRUE(eventually([&] { return capture().find("TEST-SET MODE") != std::string::npos; }))
      << capture();
  tmux("send-keys -t smoke Enter");
  ASSERT_TRUE(eventually([&] { return capture().find("PLEASE SET POWER ON") != std::string::npos; }))
      << capture();
  tmux("send-keys -t smoke F10");
  ASSERT_TRUE(eventually([&] { return capture().find("COM PORT OPEN FAIL") != std::string::npos; }))
      << capture();
  const std::string screen = capture();
  int row = 0;
  while (row < 30 && line(screen, row).find("COM PORT OPEN FAIL") == std::string::npos) ++row;
  // The pane starts at column 40; the identity header is left of it.
  const auto pane_part = [&](int r) {
    std::string l = line(screen, r);
    l = l.size() > 39 ? l.substr(39) : "";
    return l.erase(l.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(pane_part(row), "  COM PORT OPEN FAIL") << screen;
  EXPECT_EQ(pane_part(row + 1), "  NO COM5: SET PORT TO 1 TO 4") << screen;

  tmux("send-keys -t smoke F1");
  ASSERT_TRUE(eventually([&] { return capture().find("[ESC] to END of PROGRAM") != std::string::npos; }))
      << capture();
  tmux("send-keys -t smoke Escape");
  EXPECT_EQ(ended(), "0\n") << capture();
  EXPECT_NE(read(err_).find("kr7q-station: last serial port failure: COM5 is not available: set PORT to 1 "
                            "to 4"),
            std::string::npos)
      << read(err_);
}

// A LOG file that is no plain file under the drive root is refused: the run
// goes on without a log (a FIFO no longer hangs it) and says why at the end.
TEST_F(TmuxSmoke, RefusedLogFileIsToldAtExit) {
  ASSERT_EQ(::mkfifo((dir_ / "FIFO.TXT").c_str(), 0600), 0);
  std::ofstream(dir_ / "target") << "KEEP";
  fs::create_symlink(dir_ / "target", dir_ / "LINK.TXT");
  struct Case {
    const char* log;
    const char* told;
  };
  const Case cases[] = {
      {"1, FIFO.TXT", "FIFO.TXT: it is a FIFO, not a regular file: no log written"},
      {"1, LINK.TXT", "LINK.TXT is a symbolic link: no log written"},
      {"1, C:\\..\\x", "'..' climbs above the drive root: no log written"},
      {"1, C:\\MY_LOG.TXT", "LOG: the log is written to C:\\MY (./MY)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    fs::remove(status_);
    start(std::string("LOG=\"") + c.log + "\"", "--simulate", 100, 30);
    ASSERT_TRUE(eventually([&] { return capture().find("TEST-SET MODE") != std::string::npos; }))
        << capture();
    tmux("send-keys -t smoke Escape");
    EXPECT_EQ(ended(), "0\n") << capture();
    EXPECT_NE(read(err_).find(c.told), std::string::npos) << read(err_);
    tmux("kill-session -t smoke >/dev/null 2>&1");
  }
  EXPECT_EQ(read(dir_ / "target"), "KEEP");
}

// The port named with --device: never the station's own terminal, and the
// first port the start-up reset drops the lines on (here a pseudo-terminal a
// previous program left at 9600: the reset leaves it at B0, and notes that it
// has no modem lines).
TEST_F(TmuxSmoke, DeviceOptionIsCheckedAndResetAtStartUp) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pty = ::ptsname(master);
  {
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
  }
  struct Row {
    std::string device;
    int status;
    std::string err;
  } rows[] = {
      {"/dev/tty", 2, "--device /dev/tty is this program's own terminal"},
      {"\"$(tty)\"", 2, "is this program's own terminal, not the adapter's port"},
      {pty, 0, ""},
  };
  for (const Row& r : rows) {
    const fs::path status = dir_ / "status", err = dir_ / "err", script = dir_ / "dev.sh";
    fs::remove(status);
    std::ofstream(script) << "cd '" << dir_.string() << "'\nLOG='64, RESET.LOG' " << home_env() << " '" KR7Q_BINARY
                          << "' --device " << r.device << " 2>'" << err.string() << "'\necho $? >'"
                          << status.string() << "'\n";
    ASSERT_EQ(tmux("new-session -d -s smoke -x 100 -y 30 'sh " + script.string() +
                   "' \\; set -g escape-time 0"),
              0);
    if (r.status == 0) {
      ASSERT_TRUE(eventually([&] { return capture().find("TEST-SET MODE") != std::string::npos; }))
          << capture();
      tmux("send-keys -t smoke Escape");
    }
    ASSERT_TRUE(eventually([&] { return !read(status).empty(); })) << r.device << capture();
    EXPECT_EQ(read(status), std::to_string(r.status) + "\n") << r.device;
    EXPECT_NE(read(err).find(r.err), std::string::npos) << read(err);
    tmux("kill-server >/dev/null 2>&1");
  }
  const std::string log = read(dir_ / "RESET.LOG");
  const size_t note = log.find("line reset: " + pty);
  EXPECT_NE(note, std::string::npos) << log;
  EXPECT_LT(note, log.find("line reset: /dev/ttyS")) << "the named port comes first";
  termios t{};
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::tcgetattr(fd, &t);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B0));
  ::close(master);
}

}  // namespace
}  // namespace kr7q
