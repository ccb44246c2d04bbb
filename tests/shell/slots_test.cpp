// The line station: several slots of one plan run, each in a process of its
// own, against simulated handsets and against peers on pseudo-terminals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "peer.h"
#include "shell/config.h"
#include "shell/options.h"
#include "shell/slot_supervisor.h"
#include "shell/slots.h"
#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

TEST(SlotImei, CountsUpWithTheCheckDigitRecomputed) {
  const struct {
    const char* imei;
    int step;
    const char* expected;
  } cases[] = {
      {"490154203237518", 0, "490154203237518"},
      {"490154203237518", 1, "490154203237526"},
      {"490154203237518", 3, "490154203237542"},
      {"350000000000099", 1, "350000000000105"},  // carries into the next digit
      {"999999999999994", 1, "000000000000000"},  // wraps within 14 digits
      {"12345", 2, "12345"},                      // no IMEI to count from
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.imei) + " + " + std::to_string(c.step));
    const std::string got = imei_after(c.imei, c.step);
    EXPECT_EQ(got, c.expected);
    if (got.size() == 15) {
      EXPECT_EQ(luhn_digit(got.substr(0, 14)), got[14]);
    }
  }
}

TEST(SlotNames, SlotFieldBecomesTheNumber) {
  const struct {
    const char* name;
    int slot;
    const char* expected;
  } cases[] = {
      {"trace-{slot}.txt", 3, "trace-3.txt"},
      {"{slot}/{slot}.xml", 12, "12/12.xml"},
      {"plain.txt", 2, "plain.txt"},
      {"{imei}-{slot}", 1, "{imei}-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(slot_name(c.name, c.slot), c.expected) << c.name;
  EXPECT_TRUE(has_slot_field("a{slot}"));
  EXPECT_FALSE(has_slot_field("a{slo}t"));
}

TEST(SlotDevices, GlobsExpandAndOneAdapterUnderTwoNamesIsRefused) {
  const fs::path dir = testing::fresh_test_dir("kr7q-slots");
  fs::create_directory(dir / "by-id");
  for (const char* n : {"usb-B", "usb-A", "usb-C"}) std::ofstream(dir / "by-id" / n) << "";
  fs::create_symlink("/dev/null", dir / "null-link");
  const std::string d = dir.string();
  const struct {
    std::vector<std::string> patterns;
    std::vector<std::string> expected;  // empty: refused
    const char* said;                   // in the refusal
  } cases[] = {
      {{d + "/by-id/*"}, {d + "/by-id/usb-A", d + "/by-id/usb-B", d + "/by-id/usb-C"}, ""},
      {{d + "/by-id/usb-[AB]", "/dev/ttyUSB9"}, {d + "/by-id/usb-A", d + "/by-id/usb-B", "/dev/ttyUSB9"}, ""},
      {{d + "/none-*"}, {}, "matches no device"},
      {{"/dev/null", d + "/null-link"}, {}, "are the same adapter"},
      {{d + "/by-id/usb-A", d + "/by-id/usb-?"}, {}, "are the same adapter"},
      {{"/dev/ttyUSB9", "/dev/ttyUSB9"}, {}, "are the same adapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patterns.front());
    std::vector<std::string> got;
    std::string error;
    const bool ok = expand_devices(c.patterns, &got, &error);
    EXPECT_EQ(ok, !c.expected.empty()) << error;
    if (ok) EXPECT_EQ(got, c.expected);
    else EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  fs::remove_all(dir);
}

TEST(SlotOptions, SeveralDevicesAndSlotsGoWithRunOnly) {
  const struct {
    std::vector<const char*> args;
    const char* error;  // "": accepted
  } cases[] = {
      {{"-d", "/dev/ttyUSB0", "-d", "/dev/ttyUSB1", "run", "p.toml"}, ""},
      {{"--simulate", "--slots", "4", "run", "p.toml"}, ""},
      {{"--simulate=a", "--simulate=b", "run", "p.toml"}, ""},
      {{"--simulate=a", "--simulate=b", "--slots", "2", "run", "p.toml"}, ""},
      {{"-d", "/dev/ttyUSB0", "-d", "/dev/ttyUSB1", "identify"}, "only the job run takes several --device"},
      {{"--simulate", "--slots", "2"}, "only the job run takes --slots"},
      {{"--slots", "2", "run", "p.toml"}, "--slots goes with --simulate"},
      {{"--simulate", "--slots", "0", "run", "p.toml"}, "from 1 to 16, not '0'"},
      {{"--simulate", "--slots", "17", "run", "p.toml"}, "from 1 to 16, not '17'"},
      {{"--simulate=a", "--simulate=b", "--slots", "3", "run", "p.toml"}, "--slots 3 and 2 profiles disagree"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"kr7q-station"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options o;
    std::string error;
    const bool ok = parse_options(static_cast<int>(argv.size()), argv.data(), &o, &error);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(ok, *c.error == '\0') << error;
    if (!ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  Options o;
  const char* argv[] = {"kr7q-station", "-d", "/dev/a", "--device=/dev/b", "run", "p.toml"};
  std::string error;
  ASSERT_TRUE(parse_options(6, argv, &o, &error)) << error;
  EXPECT_EQ(o.device, "/dev/a");
  EXPECT_EQ(o.devices, (std::vector<std::string>{"/dev/a", "/dev/b"}));
}

TEST(SlotSettings, DevicesBeatDeviceInOneFileAndTheCommandLineBeatsTheFiles) {
  struct NoEnv : Env {
    std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
  } env;
  const auto file = [](std::optional<std::string> device, std::optional<std::string> devices) {
    ConfigValues v;
    v.device = std::move(device);
    v.devices = std::move(devices);
    return v;
  };
  const struct {
    std::vector<std::string> cli;
    std::vector<ConfigValues> files;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {file("/dev/one", "/dev/a  /dev/b\t/dev/c")}, {"/dev/a", "/dev/b", "/dev/c"}},
      {{}, {file(std::nullopt, "/dev/a /dev/b"), file("/dev/one", std::nullopt)}, {"/dev/one"}},
      {{}, {file("/dev/one", std::nullopt), file(std::nullopt, "/dev/serial/by-id/*")}, {"/dev/serial/by-id/*"}},
      {{"/dev/x", "/dev/y"}, {file(std::nullopt, "/dev/a /dev/b")}, {"/dev/x", "/dev/y"}},
  };
  for (const auto& c : cases) {
    Options o;
    o.devices = c.cli;
    if (!c.cli.empty()) o.device = c.cli.front();
    const RunSettings r = resolve_settings(o, env, c.files);
    EXPECT_EQ(r.devices, c.expected);
    EXPECT_EQ(r.device, c.expected.front());
  }
}

TEST(SlotStatus, TheStrongestInThePlanOrder) {
  const struct {
    std::vector<int> slots;
    int expected;
  } cases[] = {
      {{0, 0, 0}, 0}, {{0, 4, 0}, 4}, {{4, 3, 0}, 3}, {{3, 2, 4}, 2},
      {{0, 1, 4}, 1}, {{0, 143, 4}, 3},  // a slot ended by a signal of its own could not test its handset
  };
  for (const auto& c : cases) {
    int s = 0;
    for (int v : c.slots) s = stronger_slot_status(s, v);
    EXPECT_EQ(s, c.expected);
  }
}

struct Result {
  int status = -1;
  std::string out, err;
};

class SlotProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-slotprog");
    fs::create_directory(dir_ / "rec");
    std::ofstream(dir_ / "fast.profile") << "boot_ms = 10\nthink_ms = 0\n";
    std::ofstream(dir_ / "naks.profile") << "boot_ms = 10\nthink_ms = 0\nimei = 353456789012340\nnak = MEAS_RSSI 01\n";
    std::ofstream(dir_ / "plan.toml") << "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n\n"
                                         "[[step]]\ntype = \"pause\"\nms = 50\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string home_env() const {
    return "XDG_CONFIG_HOME='" + (dir_ / "config").string() + "' XDG_STATE_HOME='" + (dir_ / "state").string() + "'";
  }
  Result run(const std::string& args, const std::string& env = "") {
    const std::string cmd = "cd '" + dir_.string() + "' && " + home_env() + " " + env + " '" KR7Q_BINARY "' " +
                            args + (args.find(" <") == std::string::npos ? " </dev/null" : "") + " >out 2>err";
    const int w = std::system(cmd.c_str());
    return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, testing::file_text(dir_ / "out"), testing::file_text(dir_ / "err")};
  }
  // Each record of the run by its slot.
  std::map<int, std::vector<nlohmann::json>> records() const {
    std::map<int, std::vector<nlohmann::json>> by_slot;
    for (const auto& f : fs::directory_iterator(dir_ / "rec")) {
      auto events = testing::record_events(f.path());
      if (!events.empty()) by_slot[events.front().value("slot", 0)] = std::move(events);
    }
    return by_slot;
  }
  // Starts the program in the background with args; its output in out and err.
  pid_t start(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY), o = ::creat((dir_ / "out").c_str(), 0644),
                e = ::creat((dir_ / "err").c_str(), 0644);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      // The peers' own ends of the pseudo-terminals stay with the test.
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }
  static std::vector<pid_t> children(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t c; in >> c;) out.push_back(c);
    return out;
  }
  template <typename Pred>
  static bool eventually(Pred pred) {
    for (int i = 0; i < 400 && !pred(); ++i) bench::pause_ms(25);
    return pred();
  }
  static int wait_status(pid_t pid) {
    int w = 0;
    if (::waitpid(pid, &w, 0) != pid) return -1;
    return WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
  }

  fs::path dir_;
};

// Four simulated handsets side by side: one record each with its slot and an
// IMEI of its own, plain lines with the slot in front, and one verdict each.
TEST_F(SlotProgramTest, SimulatedSlotsAreUnitsOfTheirOwn) {
  const Result r = run("--simulate=fast.profile --slots 4 --records rec run plan.toml");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  std::set<std::string> imeis;
  for (int slot = 1; slot <= 4; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_EQ(recs.count(slot), 1u);
    const auto& ev = recs.at(slot);
    EXPECT_EQ(ev.front()["event"], "session");
    EXPECT_EQ(ev.back()["event"], "end");
    EXPECT_NE(r.out.find("slot " + std::to_string(slot) + ": verdict: PASS (2 steps passed)\n"), std::string::npos)
        << r.out;
    for (const auto& e : ev)
      if (e["event"] == "identity") imeis.insert(e.value("imei", ""));
  }
  EXPECT_EQ(imeis, (std::set<std::string>{"490154203237518", "490154203237526", "490154203237534", "490154203237542"}));
  // Each plain line is one slot's.
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_search(l, std::regex("^slot [1-4]: "))) << l;
}

// A slot whose handset fails (it refuses the measurement): the others pass
// all the same, and the run's status is the failing slot's.
TEST_F(SlotProgramTest, ASlotThatFailsStopsNoOther) {
  const Result r = run("--simulate=fast.profile --simulate=naks.profile --simulate=fast.profile --records rec run plan.toml");
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("slot 1: verdict: PASS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("slot 2: verdict: ERROR (first failed: measure rssi)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("slot 3: verdict: PASS"), std::string::npos) << r.out;
  const auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  for (const auto& [slot, ev] : recs) EXPECT_EQ(ev.back()["event"], "end") << slot;
}

// What several slots cannot share is refused before anything is powered.
TEST_F(SlotProgramTest, SharedFilesAndQuestionsAreRefused) {
  std::ofstream(dir_ / "ask.toml") << "[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\ndefault = \"pass\"\n";
  std::ofstream(dir_ / "state.profile") << "boot_ms = 10\nstate = bench.state\n";
  const struct {
    std::string args, env;
    const char* said;
  } cases[] = {
      {"--simulate --slots 2 --trace t.txt run plan.toml", "", "put {slot} in its name"},
      {"--simulate --slots 2 run plan.toml", "LOG='10, SLOT.DOC'", "LOG names one link trace for 2 slots"},
      {"--simulate --slots 2 --junit r.xml run plan.toml", "", "put {slot} or {imei} in its name"},
      {"--simulate --slots 2 run ask.toml", "", "nobody can tell whose question it is"},
      {"--simulate=state.profile --slots 2 run plan.toml", "", "would be kept by 2 handsets at once"},
      {"-d '" + dir_.string() + "/none*' -d /dev/null run plan.toml", "", "matches no device"},
      {"-d /dev/null -d /dev/./null run plan.toml", "", "are the same adapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run("--records rec " + c.args, c.env);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "rec"));
  }
  // With {slot} each slot has files of its own.
  const Result r = run("--simulate=fast.profile --slots 2 --trace t{slot}.txt --junit j{slot}.xml run plan.toml",
                       "LOG='10, SLOT{slot}.DOC'");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* f : {"t1.txt", "t2.txt", "j1.xml", "j2.xml", "SLOT1.DOC", "SLOT2.DOC"})
    EXPECT_TRUE(fs::exists(dir_ / f)) << f << "\n" << r.err;
}

// Real slots on pseudo-terminals: an adapter that vanishes mid-plan and a
// slot whose process is killed leave the other slots to finish.
TEST_F(SlotProgramTest, AVanishedAdapterAndAKilledSlotStopNoOther) {
  std::ofstream(dir_ / "long.toml") << "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n\n"
                                       "[[step]]\ntype = \"pause\"\nms = 1500\n\n"
                                       "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n";
  std::vector<std::unique_ptr<bench::Peer>> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(std::make_unique<bench::Peer>(true));
  std::vector<std::string> args{KR7Q_BINARY, "--records", "rec"};
  for (const auto& p : peers) {
    args.push_back("-d");
    args.push_back(p->slave_path());
  }
  args.insert(args.end(), {"run", "long.toml"});
  const pid_t station = start(args);
  // Every slot in its pause: the first measurement answered.
  ASSERT_TRUE(eventually([&] {
    for (const auto& p : peers)
      if (p->requests() < 1) return false;
    return children(station).size() == 3;
  })) << testing::file_text(dir_ / "err");
  bench::pause_ms(100);
  peers[0].reset();  // slot 1's adapter is unplugged
  // Slot 2's process dies; which child is slot 2 its open port tells.
  pid_t slot2 = 0;
  for (pid_t c : children(station)) {
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(c) + "/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec) == peers[1]->slave_path()) slot2 = c;
    }
  }
  ASSERT_GT(slot2, 0);
  ::kill(slot2, SIGKILL);
  const int status = wait_status(station);
  const std::string out = testing::file_text(dir_ / "out"), err = testing::file_text(dir_ / "err");
  EXPECT_EQ(status, 3) << out << err;
  EXPECT_NE(out.find("slot 1: verdict: ERROR"), std::string::npos) << out;
  EXPECT_NE(err.find("slot 2: the slot's process died (SIGKILL); its adapter's DTR and RTS were dropped"),
            std::string::npos) << err;
  EXPECT_NE(out.find("slot 3: verdict: PASS (3 steps passed)"), std::string::npos) << out;
  const auto recs = records();
  ASSERT_EQ(recs.count(3), 1u);
  EXPECT_EQ(recs.at(3).back()["event"], "end");
  ASSERT_EQ(recs.count(1), 1u);
  EXPECT_EQ(recs.at(1).back()["event"], "end");
}

// From an strace -f of ioctl calls: each process that touched a port's
// modem lines -> whether its last such call dropped DTR and RTS both.
std::map<std::string, bool> lines_dropped_last(const std::string& trace) {
  std::map<std::string, bool> last;
  std::istringstream in(trace);
  const std::regex call(R"(^(\d+) +ioctl\(\d+, (TIOCM[A-Z]+), (\[[A-Z_|]*\])?)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, call) || m[2] == "TIOCMGET") continue;
    last[m[1]] = m[2] == "TIOCMBIC" && m[3] == "[TIOCM_DTR|TIOCM_RTS]";
  }
  return last;
}

// A signal while four slots run: every slot switches its handset off, every
// line goes low, every record is ended, and the status says the signal.
TEST_F(SlotProgramTest, ASignalWhileFourSlotsRunEndsEveryOne) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace not installed";
  std::ofstream(dir_ / "long.toml") << "[[step]]\ntype = \"measure\"\nmeasure = \"rssi\"\nmin = -100\n\n"
                                       "[[step]]\ntype = \"pause\"\nms = 30000\n";
  std::vector<std::unique_ptr<bench::Peer>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(std::make_unique<bench::Peer>(true));
  // The leak checker of a sanitizer build cannot run under a tracer: it is left out for the traced station.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> args{"/usr/bin/env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                "/usr/bin/strace", "-f", "-qq", "-e", "trace=ioctl,kill", "-o", (dir_ / "strace").string(),
                                KR7Q_BINARY, "--records", "rec"};
  for (const auto& p : peers) {
    args.push_back("-d");
    args.push_back(p->slave_path());
  }
  args.insert(args.end(), {"run", "long.toml"});
  if (!fs::exists(args[2])) GTEST_SKIP() << "strace is not /usr/bin/strace";
  const pid_t tracer = start(args);
  ASSERT_TRUE(eventually([&] {
    for (const auto& p : peers)
      if (p->requests() < 1) return false;
    return true;
  })) << testing::file_text(dir_ / "err");
  const std::vector<pid_t> station = children(tracer);
  ASSERT_EQ(station.size(), 1u);
  ::kill(station.front(), SIGTERM);
  EXPECT_EQ(wait_status(tracer), 143) << testing::file_text(dir_ / "err");
  const auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  for (const auto& [slot, ev] : recs) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(ev.back()["event"], "end");
    bool interrupted = false;
    for (const auto& e : ev) interrupted = interrupted || (e["event"] == "verdict" && e["verdict"] == "interrupted");
    EXPECT_TRUE(interrupted);
  }
  const auto dropped = lines_dropped_last(testing::file_text(dir_ / "strace"));
  for (const auto& [pid, low] : dropped) EXPECT_TRUE(low) << "process " << pid << " left its lines as they were";
  EXPECT_EQ(dropped.size(), 4u) << testing::file_text(dir_ / "strace");
}

// --loop on several slots: an empty line starts every idle slot, a number
// that slot alone, a scan the lowest idle slot, q no more units; each unit
// its own record with its slot and scan.
TEST_F(SlotProgramTest, TheLoopsLinesStartTheirSlots) {
  const struct {
    const char* lines;
    std::map<int, std::string> scans;  // the units started: slot -> its scan ("" none)
    const char* said;                  // on standard error; "": nothing
  } cases[] = {
      {"SCAN-A\nSCAN-B\n\nq\n", {{1, "SCAN-A"}, {2, "SCAN-B"}, {3, ""}}, ""},
      {"2\nq\n", {{2, ""}}, ""},
      {"\n3\nSCAN-C\n", {{1, ""}, {2, ""}, {3, ""}},  // the input's end is q
       "slot 3 is not idle: nothing started"},
      {"\nSCAN-C\nq\n", {{1, ""}, {2, ""}, {3, ""}}, "no slot is idle: the scan SCAN-C started nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    fs::remove_all(dir_ / "rec");
    fs::create_directory(dir_ / "rec");
    std::ofstream(dir_ / "lines") << c.lines;
    const Result r = run("--simulate=fast.profile --slots 3 --records rec run plan.toml --loop <lines");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::string> scans;
    for (const auto& [slot, ev] : records()) {
      scans[slot] = ev.front().value("scanned", "");
      EXPECT_EQ(ev.front()["unit_run"], 1);
      EXPECT_EQ(ev.back()["event"], "end");
    }
    EXPECT_EQ(scans, c.scans);
    if (*c.said != '\0') {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    for (const auto& [slot, scan] : c.scans)
      EXPECT_NE(r.out.find("slot " + std::to_string(slot) + ": loop ended: units 1"), std::string::npos) << r.out;
  }
}

// On a terminal: one line per slot, and F9 switches every slot's handset off.
TEST_F(SlotProgramTest, F9OnTheViewEndsEverySlot) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
  std::ofstream(dir_ / "long.toml") << "[[step]]\nname = \"RSSI\"\ntype = \"measure\"\nmeasure = \"rssi\"\n"
                                       "min = -100\n\n[[step]]\nname = \"settle\"\ntype = \"pause\"\nms = 30000\n";
  const std::string session = "kr7q-slots-" + std::to_string(::getpid());
  const std::string tmux = "tmux -L " + session + " ";
  const std::string cmd = "cd '" + dir_.string() + "' && " + home_env() + " '" KR7Q_BINARY
                          "' --simulate=fast.profile --slots 2 --records rec run long.toml; echo status \\$? >status; "
                          "sleep 30";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 100 -y 20 -s v \"" + cmd + "\"").c_str()), 0);
  const auto pane = [&] {
    const std::string out = (dir_ / "pane").string();
    (void)!std::system((tmux + "capture-pane -p -t v >'" + out + "'").c_str());
    return testing::file_text(out);
  };
  const bool settled = eventually([&] {
    const std::string p = pane();
    return p.find(" 1 simulated    490154203237518 step 2/2 settle        -88.0 dBm PASS running") != std::string::npos &&
           p.find(" 2 simulated    490154203237526 step 2/2 settle        -88.0 dBm PASS running") != std::string::npos;
  });
  EXPECT_TRUE(settled) << pane();
  (void)!std::system((tmux + "send-keys -t v F9").c_str());
  EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "status"); })) << pane();
  (void)!std::system((tmux + "kill-server").c_str());
  EXPECT_EQ(testing::file_text(dir_ / "status"), "status 130\n");
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  for (const auto& [slot, ev] : recs) {
    EXPECT_EQ(ev.back()["event"], "end") << slot;
    EXPECT_EQ(ev[ev.size() - 2].value("verdict", ""), "interrupted") << slot;
  }
}

}  // namespace
}  // namespace kr7q
