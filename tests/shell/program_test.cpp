// The real program: its options, and a smoke run in a real terminal (tmux).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/fake_sysfs.h"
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
  // from /dev/null, output to files. env: "NAME=value" words put before it.
  Result run(const std::string& args, const std::string& env = "") {
    const fs::path out = dir_ / "out", err = dir_ / "err";
    const std::string cmd = std::string("cd '") + dir_.string() + "' && " + env + " '" KR7Q_BINARY "' " +
                            args + " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int w = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = read(out);
    r.err = read(err);
    return r;
  }

  fs::path dir_;
};

TEST_F(ProgramTest, HelpDescribesOptionsAndSettings) {
  const Result r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
  for (const char* word : {"KR7Q", "PORT", "LOG", "DBG.DOC", "APP", "--device", "--simulate",
                           "--list-commands", "--list-ports", "--version", "-V", "--help", "Shift-F4",
                           "Ctrl-F9"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST_F(ProgramTest, VersionPrintsTheVersion) {
  for (const char* args : {"--version", "-V", "--vers"}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "kr7q-station " KR7Q_STATION_VERSION "\n");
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
  for (const char* args : {"--frobnicate", "extra", "--device", "--help=x", "--simulate=", "-- -V"}) {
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

TEST_F(ProgramTest, InteractiveRunNeedsATerminal) {
  for (const char* args : {"", "--simulate"}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  }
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
  static std::string line(const std::string& screen, int n) {
    std::istringstream in(screen);
    std::string l;
    for (int i = 0; i <= n && std::getline(in, l); ++i) {
    }
    return l;
  }

  std::string socket_;
};

TEST_F(TmuxSmoke, MenuInARealTerminalAndEscExitsZero) {
  const fs::path status = dir_ / "status", script = dir_ / "smoke.sh";
  std::ofstream(script) << "cd '" << dir_.string() << "'\nLC_ALL=C.UTF-8 '" KR7Q_BINARY
                        << "' --simulate\necho $? >'" << status.string() << "'\n";
  ASSERT_EQ(tmux("new-session -d -s smoke -x 100 -y 30 'sh " + script.string() +
                 "' \\; set -g escape-time 0"),
            0);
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
  EXPECT_TRUE(read(status).empty()) << "ended by an Alt key";
  EXPECT_NE(capture().find("TEST-SET MODE"), std::string::npos);

  tmux("send-keys -t smoke Escape");
  ASSERT_TRUE(eventually([&] { return !read(status).empty(); })) << capture();
  EXPECT_EQ(read(status), "0\n");
}

// A terminal too small for the station shows a notice, and a key typed then
// (here Enter, which would start the test-set mode unseen) does nothing; once
// enlarged, the menu is there as it was.
TEST_F(TmuxSmoke, TooSmallTerminalShowsANoticeAndIgnoresKeys) {
  const fs::path status = dir_ / "status", script = dir_ / "smoke.sh";
  std::ofstream(script) << "cd '" << dir_.string() << "'\nLC_ALL=C.UTF-8 '" KR7Q_BINARY
                        << "' --simulate\necho $? >'" << status.string() << "'\n";
  ASSERT_EQ(tmux("new-session -d -s smoke -x 70 -y 20 'sh " + script.string() +
                 "' \\; set -g escape-time 0"),
            0);
  ASSERT_TRUE(eventually([&] { return capture().find("terminal too small (70x20)") != std::string::npos; }))
      << capture();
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
  ASSERT_TRUE(eventually([&] { return !read(status).empty(); })) << capture();
  EXPECT_EQ(read(status), "0\n");
}

}  // namespace
}  // namespace kr7q
