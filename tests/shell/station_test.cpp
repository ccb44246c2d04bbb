#include "shell/station.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "support/call_at.h"
#include "support/station_fixture.h"

namespace kr7q {
namespace {

// Leading blanks and one sign are accepted, and digits count up to the first other character, so
// "3abc" gives 3 and "0x3" gives 0. Where no digit follows, as in "a3" or "- 1", the result is the
// default 1. Values beyond int stop at its limits.
TEST(ParsePort, ReadsLeadingDecimalNumber) {
  struct Case {
    std::optional<std::string> port;
    int expected;
  };
  const Case cases[] = {
      {std::nullopt, 1}, {"", 1},       {"2", 2},     {"3abc", 3},  {"a3", 1},
      {"  4", 4},        {"\t2", 2},    {"+2", 2},    {"-1", -1},   {"+", 1},
      {"- 1", 1},        {"0x3", 0},    {"0", 0},     {"7", 7},     // stored unchecked
      {"99999999999", INT_MAX},         {"-99999999999", INT_MIN},
      {"65537", 65537},  // not wrapped onto COM1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port ? "PORT=\"" + *c.port + "\"" : "PORT unset");
    MapEnv env;
    // An unset PORT and an empty one are separate cases, so the variable is set only when the case
    // has a value.
    if (c.port) env.set("PORT", *c.port);
    EXPECT_EQ(parse_port(env), c.expected);
  }
}

// Each text is 24 characters; with the four blanks added in highlighted() it fills the 28 columns
// 26 to 53 inside the box.
const char* const kRows[3] = {" TEST-SET MODE (ZAMBRO) ", " NORMAL   MODE (Emulat) ",
                              " SOFT-SIM MODE (Emulat) "};

class ShellTest : public testing::StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // Taken after the base set-up, so that every scripted moment is an offset from the clock as
    // the test finds it.
    t0_ = clock_.now_ms();
  }

  // The row of the menu shown highlighted on a screen, -1 when none or more
  // than one is; checks the rows' texts and colours on the way.
  static int highlighted(const Screen& s) {
    int found = -1;
    for (int i = 0; i < 3; ++i) {
      const int row = 10 + i;
      EXPECT_EQ(s.text(row, 26, 53), std::string(kRows[i]) + "    ") << "menu row " << i;
      // cell() takes the column first, while text() takes the row first; both count from 1.
      const uint8_t a = s.cell(26, row).attr;
      for (int col = 26; col <= 53; ++col) EXPECT_EQ(s.cell(col, row).attr, a) << col;
      if (a == 0x70) {
        // A second highlighted row ends the search at once, so two highlights give the same -1 as
        // none.
        if (found != -1) return -1;
        found = i;
      } else {
        EXPECT_EQ(a, 0x17) << "menu row " << i;
      }
    }
    return found;
  }

  // The frame is 30 columns wide, 25 to 54: two corners or sides around 28 inner columns. The
  // cursor must be hidden while the menu is up; expect_cleared_screen() checks that the shut-down
  // brings it back.
  static void expect_menu_box(const Screen& s) {
    EXPECT_EQ(s.text(9, 25, 54), "\xC9" + std::string(28, '\xCD') + "\xBB");
    for (int row = 10; row <= 12; ++row) {
      EXPECT_EQ(s.text(row, 25, 25), "\xBA");
      EXPECT_EQ(s.text(row, 54, 54), "\xBA");
      EXPECT_EQ(s.cell(25, row).attr, 0x1F);
    }
    EXPECT_EQ(s.text(13, 25, 54), "\xC8" + std::string(28, '\xCD') + "\xBC");
    EXPECT_EQ(s.cell(25, 9).attr, 0x1F);
    EXPECT_EQ(s.text(16, 30, 52), "[ESC] to END of PROGRAM");
    EXPECT_EQ(s.cell(30, 16).attr, 0x17);
    EXPECT_EQ(s.text(16, 1, 29), std::string(29, ' '));
    EXPECT_EQ(s.text(1), std::string(80, ' '));
    EXPECT_EQ(s.cell(1, 1).attr, 0x17);
    EXPECT_EQ(s.cursor_type(), kNoCursor);
  }

  void expect_cleared_screen() {
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(screen_.text(row), std::string(80, ' ')) << "row " << row;
      // ASSERT leaves this helper at the first wrong colour instead of reporting up to 2000 cells;
      // the calling test still goes on.
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(attr(col, row), 0x17) << col << "," << row;
    }
    EXPECT_EQ(screen_.cursor_type(), kNormalCursor);
  }

  // Calls an action at a moment of the test clock, from inside whatever wait
  // the station is in then: a snapshot of the screen, a signal.
  void at(int64_t when_ms, std::function<void()> action) { calls_.emplace_back(clock_, when_ms, std::move(action)); }
  // Copies the screen at a moment of the test clock.
  void snapshot_at(int64_t when_ms) {
    // The screen is copied because run() keeps drawing on it, and the shut-down has cleared it by
    // the time the test can look.
    at(when_ms, [this] { shots_.push_back(screen_); });
  }

  int64_t t0_ = 0;
  // A deque leaves the elements already in it at their addresses when another is appended.
  std::deque<testing::CallAt> calls_;
  std::vector<Screen> shots_;
};

TEST_F(ShellTest, MenuBoxWithFirstRowHighlightedThenEscEnds) {
  enable_log();
  build();
  // The copy must come before Esc, which clears the menu away.
  snapshot_at(t0_ + 500);
  keys_.at(t0_ + 1000, key::kEsc);
  EXPECT_EQ(station_->run(), 0);

  ASSERT_EQ(shots_.size(), 1u);
  expect_menu_box(shots_[0]);
  EXPECT_EQ(highlighted(shots_[0]), 0);
  expect_cleared_screen();
  EXPECT_TRUE(sim_->frames_received().empty());
  EXPECT_FALSE(sim_->dtr());
  EXPECT_FALSE(sim_->rts());
  EXPECT_EQ(log_text(), "LOG FILE OPEN\n64, C:\\TRACE.TXT\nLOG FILE CLOSE\n\n\n\n");
  EXPECT_TRUE(station_->exit_reason.empty());
}

struct NavCase {
  const char* name;
  std::vector<uint16_t> keys;
  int row;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in its
// messages instead of raw bytes.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

class MenuNavigation : public ShellTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuNavigation, HighlightFollowsKeysAndWraps) {
  build();
  const NavCase& c = GetParam();
  int64_t t = t0_;
  // Each key gets its own second. For DownDown the keys fall at 1000 and 2000 ms, the copy at 2500
  // and Esc at 3000.
  for (uint16_t k : c.keys) keys_.at(t += 1000, k);
  snapshot_at(t + 500);
  keys_.at(t + 1000, key::kEsc);
  EXPECT_EQ(station_->run(), 0);
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_EQ(highlighted(shots_[0]), c.row);
}

// The highlight starts on row 0 and moves modulo three: three Downs go 1, 2, 0, and one Up goes
// straight to 2. The last argument makes the case name part of the test name, so names must be
// unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuNavigation,
    ::testing::Values(NavCase{"Down", {key::kDown}, 1},
                      NavCase{"DownDown", {key::kDown, key::kDown}, 2},
                      NavCase{"DownWrapsToFirst", {key::kDown, key::kDown, key::kDown}, 0},
                      NavCase{"Tab", {key::kTab}, 1},
                      NavCase{"TabWrapsToFirst", {key::kTab, key::kTab, key::kTab}, 0},
                      NavCase{"UpWrapsToLast", {key::kUp}, 2},
                      NavCase{"UpUp", {key::kUp, key::kUp}, 1},
                      NavCase{"DownThenUp", {key::kDown, key::kUp}, 0},
                      NavCase{"OtherKeysIgnored",
                              {key::kDown, key::kF11, key::kF12, key::Char('x'), key::kLeft,
                               key::kSpace},
                              1}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  uint16_t key;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class MenuEnd : public ShellTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MenuEnd, EndsCleanlyAndDrainsKeys) {
  build();
  // Moves off the first row, so the ending key is tried with another row highlighted.
  keys_.at(t0_ + 1000, key::kDown);
  // Keys typed together with the ending key are left in the buffer; the
  // shut-down discards them.
  keys_.at(t0_ + 2000, GetParam().key);
  keys_.at(t0_ + 2000, key::Char('x'));
  // If the menu still read this Enter, it would start the highlighted mode.
  keys_.at(t0_ + 2000, key::kEnter);
  EXPECT_EQ(station_->run(), 0);
  expect_cleared_screen();
  EXPECT_EQ(keys_.queued(), 0u);
  EXPECT_EQ(keys_.pending(), 0u);
  EXPECT_TRUE(sim_->frames_received().empty());  // no mode ran
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuEnd,
                         ::testing::Values(EndCase{"Esc", key::kEsc}, EndCase{"F1", key::F(1)},
                                           EndCase{"F10", key::F(10)},
                                           EndCase{"ShiftF5", key::ShiftF(5)},
                                           EndCase{"CtrlF1", key::CtrlF(1)},
                                           EndCase{"AltF10", key::AltF(10)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, LeavingEachModeBringsBackAFreshMenu) {
  build();
  // Enter on each row in turn; F1 leaves an unpowered mode.
  int64_t t = t0_;
  // The number of Downs relies on each fresh menu starting at row 0. The copies fall at 4000, 9000
  // and 15000 ms, each one second after F1.
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < row; ++i) keys_.at(t += 1000, key::kDown);
    keys_.at(t += 1000, key::kEnter);
    keys_.at(t += 2000, key::F(1));
    snapshot_at(t += 1000);
  }
  keys_.at(t + 1000, key::kEsc);
  EXPECT_EQ(station_->run(), 0);
  ASSERT_EQ(shots_.size(), 3u);
  for (const Screen& s : shots_) {
    expect_menu_box(s);
    EXPECT_EQ(highlighted(s), 0);
    // The box stands on a cleared screen: nothing of the mode is left.
    for (int row = 1; row <= 25; ++row) {
      // Rows 9 to 13 hold the box and row 16 the Esc line, both already checked by
      // expect_menu_box().
      if (row >= 9 && row <= 13) continue;
      if (row == 16) continue;
      EXPECT_EQ(s.text(row), std::string(80, ' ')) << "row " << row;
    }
  }
  expect_cleared_screen();
}

// Stands in for the serial ports of the bench: one port is busy.
class RecordingLineReset : public ComLineReset {
 public:
  // Reports through the callback it is given; the test expects that text in the log.
  void drop_all(const SerialNote& note) override {
    ++calls;
    note("COM2 (/dev/ttyS1) left alone: held by another program");
  }
  int calls = 0;
};

TEST_F(ShellTest, StartUpLogsFirstThenResetsLinesThenReadsPort) {
  enable_log();
  env_.set("PORT", "3 (bench B)");
  build();
  RecordingLineReset reset;
  // The station gets a pointer to this local object, which has to outlive run().
  platform_->line_reset = &reset;
  keys_.at(t0_ + 1000, key::kEsc);
  EXPECT_EQ(station_->run(), 0);
  EXPECT_EQ(reset.calls, 1);
  EXPECT_EQ(station_->port232, 3);
  // The note standing after the opening lines shows that the log was open before the lines were
  // reset.
  EXPECT_EQ(log_text(),
            "LOG FILE OPEN\n64, C:\\TRACE.TXT\n"
            "COM2 (/dev/ttyS1) left alone: held by another program\n"
            "LOG FILE CLOSE\n\n\n\n");
}

TEST_F(ShellTest, ExitRequestAtTheMenuRunsTheShutDown) {
  enable_log();
  build();
  // No Esc is scripted, so the exception thrown out of the menu's wait is what ends run().
  at(t0_ + 500, [] { throw ExitRequest(0, "terminated (SIGTERM)"); });
  EXPECT_EQ(station_->run(), 0);
  expect_cleared_screen();
  // With exit code 0 the reason goes to the log alone; the next test, with code 4, expects it in
  // exit_reason as well.
  EXPECT_TRUE(station_->exit_reason.empty());
  EXPECT_EQ(log_text(),
            "LOG FILE OPEN\n64, C:\\TRACE.TXT\nSTATION END : terminated (SIGTERM)\n"
            "LOG FILE CLOSE\n\n\n\n");
}

TEST_F(ShellTest, ExitRequestInsideAPoweredModeSwitchesTheHandsetOff) {
  enable_log();
  enable_records();
  build();
  bool powered_before = false;
  // NORMAL MODE, F10 powers the handset up; then the program is told to end.
  keys_.at(t0_ + 1000, key::kDown);
  keys_.at(t0_ + 2000, key::kEnter);
  keys_.at(t0_ + 4000, key::F(10));
  at(t0_ + 60000, [&] {
    powered_before = sim_->dtr() && sim_->rts();
    throw ExitRequest(4, "SIGHUP");
  });
  EXPECT_EQ(station_->run(), 4);
  EXPECT_TRUE(powered_before);
  EXPECT_FALSE(sim_->dtr());
  EXPECT_FALSE(sim_->rts());
  EXPECT_FALSE(sim_->port_open());
  expect_cleared_screen();
  EXPECT_EQ(station_->exit_reason, "SIGHUP");
  const std::string log = log_text();
  // The shut-down switched the lines off and closed the port before the log.
  const size_t on = log.rfind("SFA:MAIN SUPPLY ON");
  ASSERT_NE(on, std::string::npos) << log;
  EXPECT_NE(log.find("SFA:IGNITION OFF", on), std::string::npos) << log;
  EXPECT_NE(log.find("SFA:MAIN SUPPLY OFF", on), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 19), "\nLOG FILE CLOSE\n\n\n\n") << log;
  // The session record of the normal-mode handset ends with the reason.
  const std::string record = testing::file_text(station_->sfa.records().session.path());
  EXPECT_NE(record.find("\"mode\":\"normal\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"event\":\"end\",\"how\":\"station ended: SIGHUP\"}\n"), std::string::npos) << record;
}

TEST_F(ShellTest, AFailedUploadIsOnePaneLineAndALogEntryNeverABox) {
  enable_log();
  enable_records();
  // The upload of the session fails once it is closed: told at the next pass.
  int told = 0;
  record_notice_ = [&](LogFile& log) -> std::string {
    const SessionRecord& r = station_->sfa.records().session;
    if (told > 0 || r.in_session() || r.path().empty()) return "";
    ++told;
    log.log_out("RECORDS NOT UPLOADED : cannot reach the records database");
    return " RECORDS NOT UPLOADED: SEE THE LOG ";
  };
  build();
  std::string pane;
  keys_.at(t0_ + 1000, key::kEnter);    // test-set mode
  keys_.at(t0_ + 3000, key::F(10));     // power up
  keys_.at(t0_ + 40000, key::F(9));     // power off: the session closes
  at(t0_ + 60000, [&] {
    for (int r = 19; r <= 23; ++r) pane += row(r, 35) + "\n";
  });
  keys_.at(t0_ + 61000, key::F(1));
  keys_.at(t0_ + 62000, key::kEsc);
  // F1 left the mode and Esc ended the program: no box waited for a key.
  EXPECT_EQ(station_->run(), 0);
  EXPECT_EQ(told, 1);
  EXPECT_NE(pane.find(" RECORDS NOT UPLOADED: SEE THE LOG "), std::string::npos) << pane;
  EXPECT_NE(log_text().find("RECORDS NOT UPLOADED : cannot reach the records database"), std::string::npos);
}

// An ordinary exception gives exit code 1 and its text in both exit_reason and the log, yet still
// passes through the shut-down that clears the screen and closes the log.
TEST_F(ShellTest, FatalErrorIsLoggedAndEndsThroughTheShutDown) {
  enable_log();
  build();
  at(t0_ + 500, [] { throw std::runtime_error("screen buffer lost"); });
  EXPECT_EQ(station_->run(), 1);
  expect_cleared_screen();
  EXPECT_NE(station_->exit_reason.find("screen buffer lost"), std::string::npos);
  EXPECT_EQ(log_text(),
            "LOG FILE OPEN\n64, C:\\TRACE.TXT\nSTATION FATAL ERROR : screen buffer lost\n"
            "LOG FILE CLOSE\n\n\n\n");
}

}  // namespace
}  // namespace kr7q
