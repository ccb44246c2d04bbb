// Every key the station uses, sent by a real terminal (tmux) to the terminal
// input layer, arrives as the PC key word the station acts on: the numeric
// keypad as its caps' characters (the keypad is in application mode, as
// curses leaves it), the modified function keys, cursor and editing keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    dir_ = testing::fresh_test_dir("kr7q-keys");
    socket_ = "kr7q-keys-" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server >/dev/null 2>&1");
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  int tmux(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " -f /dev/null " + args).c_str());
  }
  std::vector<std::string> words() const {
    std::ifstream in(dir_ / "keys");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string capture() {
    const fs::path cap = dir_ / "capture";
    tmux("capture-pane -p -t keys >'" + cap.string() + "' 2>/dev/null");
    return testing::file_text(cap);
  }
  // Polls (real time: this is a real terminal) until pred holds or 5 s pass.
  template <typename Pred>
  static bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
  }

  // The key-echo tool in a tmux session of its own, ready for keys.
  void start_echo() {
    const fs::path script = dir_ / "echo.sh";
    std::ofstream(script) << "exec '" KR7Q_KEY_ECHO "' '" << (dir_ / "keys").string() << "'\n";
    ASSERT_EQ(tmux("new-session -d -s keys -x 100 -y 30 'sh " + script.string() + "' \\; set -g escape-time 0"), 0);
    ASSERT_TRUE(eventually([&] { return capture().find("key echo ready") != std::string::npos; })) << capture();
  }

  fs::path dir_;
  std::string socket_;
};

std::string hex(uint16_t w) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", w);
  return b;
}

TEST_F(TerminalKeys, EveryStationKeyArrivesAsItsKeyWord) {
  const struct {
    const char* tmux_key;
    uint16_t word;
  } rows[] = {
      {"KP0", '0'}, {"KP1", '1'}, {"KP2", '2'}, {"KP3", '3'}, {"KP4", '4'},
      {"KP5", '5'}, {"KP6", '6'}, {"KP7", '7'}, {"KP8", '8'}, {"KP9", '9'},
      {"KPEnter", key::kEnter}, {"KP+", '+'}, {"KP-", '-'}, {"KP*", '*'}, {"KP/", '/'},
      {"KP.", '.'},
      {"S-F1", key::ShiftF(1)}, {"S-F2", key::ShiftF(2)}, {"S-F3", key::ShiftF(3)},
      {"S-F4", key::ShiftF(4)}, {"S-F5", key::ShiftF(5)}, {"S-F6", key::ShiftF(6)},
      {"S-F7", key::ShiftF(7)}, {"S-F8", key::ShiftF(8)}, {"S-F9", key::ShiftF(9)},
      {"S-F10", key::ShiftF(10)},
      {"C-F1", key::CtrlF(1)}, {"C-F9", key::CtrlF(9)}, {"M-F5", key::AltF(5)},
      {"F1", key::F(1)}, {"F9", key::F(9)}, {"F10", key::F(10)},
      {"Up", key::kUp}, {"Down", key::kDown}, {"Left", key::kLeft}, {"Right", key::kRight},
      {"Tab", key::kTab}, {"BSpace", key::kBackspace}, {"DC", key::kDel}, {"Enter", key::kEnter},
      {"Escape", key::kEsc}, {"M-x", key::Alt(0x2D)}, {"5", '5'},
  };
  ASSERT_NO_FATAL_FAILURE(start_echo());

  size_t seen = 0;
  for (const auto& r : rows) {
    tmux(std::string("send-keys -t keys '") + r.tmux_key + "'");
    const bool came = eventually([&] { return words().size() > seen; });
    // A key that came as more than one word would show here as the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::vector<std::string> got = words();
    ASSERT_TRUE(came) << r.tmux_key << " gave no key word";
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(seen), got.end()),
              std::vector<std::string>{hex(r.word)})
        << r.tmux_key;
    seen = got.size();
  }
  tmux("send-keys -t keys C-c");
}

// A link that delivers a key's bytes in two writes (here F9, cut anywhere,
// the rest 100 ms later, well past the escape delay): still the one key,
// never Alt-[ and the handset's 2 and 0.
TEST_F(TerminalKeys, AKeyWhoseBytesComeInTwoWritesIsStillOneKey) {
  ASSERT_NO_FATAL_FAILURE(start_echo());
  const struct {
    const char* first;
    const char* rest;
  } cuts[] = {{"1b 5b 32 30", "7e"}, {"1b 5b", "32 30 7e"}, {"1b", "5b 32 30 7e"}};
  size_t seen = 0;
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.first);
    tmux(std::string("send-keys -t keys -H ") + c.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tmux(std::string("send-keys -t keys -H ") + c.rest);
    ASSERT_TRUE(eventually([&] {
      const auto w = words();
      return !w.empty() && w.back() == hex(key::F(9));
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::vector<std::string> got = words();
    std::vector<std::string> want{hex(key::F(9))};
    // Cut right after its Esc and late, the Esc key has been given by then.
    if (std::string(c.first) == "1b") want.insert(want.begin(), hex(key::kEsc));
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(seen), got.end()), want);
    seen = got.size();
  }
  tmux("send-keys -t keys C-c");
}

}  // namespace
}  // namespace kr7q
