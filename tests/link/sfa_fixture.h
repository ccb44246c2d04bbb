#pragma once
// A fresh link for every test: the test clock, a scripted serial port, and a
// log file in a directory of the test's own, read back line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "support/fake_serial.h"
#include "support/frames.h"
#include "support/test_dir.h"
#include "support/test_link.h"

namespace kr7q::testing {

// A link of its own for one case of a table, on the clock and log given:
// closed, or open as sfa_open leaves it in test mode (without the power-up).
struct Rig {
  Rig(Clock& clock, LogFile& log, bool open) : serial(clock), sfa(clock, log, serial) {
    if (open) open_link_directly(sfa, serial);
  }
  FakeSerial serial;
  Sfa sfa;
};

class SfaTest : public ::testing::Test {
 protected:
  SfaTest() : dir_(fresh_test_dir("kr7q-sfa").string()) {
    env_.set("LOG", "64, C:\\SFA.LOG");
    log_.log_file_open();
    mark();  // past the log's own opening lines
  }
  ~SfaTest() override {
    std::filesystem::remove_all(dir_);
  }

  // The link as sfa_open leaves it in test mode, without the power-up: port
  // open, switch on, mode 0. The wire and the log start empty.
  void open_directly(int mode_stat = 0) {
    open_link_directly(sfa_, serial_, mode_stat);
    mark();
  }

  // Log lines written since the last mark(), without the line feeds.
  void mark() { mark_ = all_log_lines().size(); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> all = all_log_lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())),
                                    all.end());
  }
  std::vector<std::string> all_log_lines() const {
    std::ifstream in(std::filesystem::path(dir_) / "SFA.LOG", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Log lines since the mark that are not per-byte traffic.
  std::vector<std::string> event_lines() const {
    std::vector<std::string> out;
    for (const std::string& l : log_lines())
      if (l.find("# RECV DATA") == std::string::npos && l.find("# SEND DATA") == std::string::npos &&
          l.find("# RECV STATUS") == std::string::npos)
        out.push_back(l);
    return out;
  }
  bool logged(const std::string& line) const {
    for (const std::string& l : log_lines())
      if (l == line) return true;
    return false;
  }

  int64_t elapsed() const { return clock_.elapsed_ms(); }

  std::string dir_;
  FakeClock clock_;
  MapEnv env_;
  LogFile log_{env_, dir_};
  FakeSerial serial_{clock_};
  Sfa sfa_{clock_, log_, serial_};
  size_t mark_ = 0;
};

}  // namespace kr7q::testing
