// The real program: its options, and a smoke run in a real terminal (tmux).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
  // from /dev/null, output to files.
  Result run(const std::string& args) {
    const fs::path out = dir_ / "out", err = dir_ / "err";
    const std::string cmd = std::string("cd '") + dir_.string() + "' && '" KR7Q_BINARY "' " +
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
                           "--list-commands", "--version", "--help"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST_F(ProgramTest, VersionPrintsTheVersion) {
  const Result r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(KR7Q_STATION_VERSION), std::string::npos) << r.out;
}

TEST_F(ProgramTest, BadCommandLinesExitTwoWithOneLineAndHint) {
  for (const char* args : {"--frobnicate", "extra", "--device", "--help=x", "--simulate=" }) {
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
    std::ofstream(script) << "cd '" << dir_.string() << "'\nLOG='64, RESET.LOG' '" KR7Q_BINARY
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
