// Opening the link (port, power-up, the answer to the start-up frame) and
// closing it; the serial and supply lines underneath.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/sfa_fixture.h"
#include "support/call_at.h"

namespace kr7q::testing {
namespace {

using Line = FakeSerial::Line;

// Throws ExitRequest out of the clock's wait, as a signal does in the program.
void signal_exit() { throw ExitRequest(0, "signal"); }

class SfaOpenTest : public SfaTest {
 protected:
  // The handset sends `first` this long after IGNITION goes high.
  void handset_starts_with(const Bytes& first, int64_t after_ms = 400) {
    serial_.on_line(Line::kRts, true, first, after_ms);
  }
  std::vector<std::string> wire() const {
    std::vector<std::string> out;
    for (const Bytes& f : serial_.frames()) out.push_back(hex(f));
    return out;
  }
  // The link is closed and the handset unpowered.
  void expect_closed() {
    EXPECT_EQ(sfa_.sfa_sw(), 0);
    EXPECT_EQ(sfa_.mode_stat(), -1);
    EXPECT_FALSE(serial_.port_open());
    EXPECT_FALSE(sfa_.port().is_open());
    EXPECT_FALSE(serial_.dtr());
    EXPECT_FALSE(serial_.rts());
  }
};

// 0 and 5 lie just outside the range and -1 covers negative numbers. The number is rejected before
// the port is touched, hence no opens, though the opening line is already in the log. One link
// serves all three cases because a rejected call leaves it closed.
TEST_F(SfaOpenTest, ComNumberOutsideOneToFour) {
  for (int comno : {0, 5, -1}) {
    SCOPED_TRACE(comno);
    mark();
    EXPECT_EQ(sfa_.sfa_open(0, comno, 1, 7), -1);
    EXPECT_EQ(serial_.opens(), 0);
    EXPECT_EQ(log_lines().front(), "<< SFA:OPEN >>");
    expect_closed();
  }
}

TEST_F(SfaOpenTest, NamedDeviceOpensWhateverComNumberPortGave) {
  // --device /dev/ttyUSB0 with PORT=7 left over from another bench: the named
  // device is the handset's port, so the COM number must not stop the power-up.
  serial_.name_device();
  handset_starts_with(kStartup);
  EXPECT_EQ(sfa_.sfa_open(0, 7, 1, 7), 1);
  EXPECT_EQ(serial_.opens(), 1);
  EXPECT_EQ(wire(), std::vector<std::string>{"00 80 01 5C"});
}

TEST_F(SfaOpenTest, PortThatCannotBeOpenedSaysWhy) {
  serial_.refuse_open("permission denied on /dev/ttyS1: add the user to the dialout group");
  EXPECT_EQ(sfa_.sfa_open(0, 2, 1, 7), -1);
  EXPECT_EQ(serial_.last_comno(), 2);
  // The whole log is compared, so the order counts: the port's own reason comes before the two
  // RS-232C lines. No supply or ignition line may appear, since without a port nothing is
  // switched.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "<< SFA:OPEN >>",
                             "permission denied on /dev/ttyS1: add the user to the dialout group",
                             "SFA:RS-232C OPEN FAST", "SFA:RS-232C OPEN FAIL"}));
  expect_closed();
}

TEST_F(SfaOpenTest, TestModePowerUp) {
  handset_starts_with(kStartup);
  EXPECT_EQ(sfa_.sfa_open(0, 1, 1, 7), 1);
  EXPECT_EQ(wire(), std::vector<std::string>{"00 80 01 5C"});
  EXPECT_EQ(sfa_.mode_stat(), 0);
  EXPECT_EQ(sfa_.sfa_sw(), 1);
  EXPECT_TRUE(serial_.dtr());
  EXPECT_TRUE(serial_.rts());

  // Port open, 250 ms, DTR high, 500 + 500 ms, RTS high, start-up frame after
  // 400 ms, the answer at once, 100 ms.
  const auto& ch = serial_.line_changes();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].line, Line::kDtr);
  EXPECT_EQ(ch[0].at_ms - FakeClock::kStartMs, 250);
  EXPECT_EQ(ch[1].line, Line::kRts);
  EXPECT_EQ(ch[1].at_ms - FakeClock::kStartMs, 1250);
  EXPECT_EQ(serial_.written()[0].at_ms - FakeClock::kStartMs, 1650);
  EXPECT_EQ(elapsed(), 1750);

  EXPECT_EQ(event_lines(), (std::vector<std::string>{
                               "<< SFA:OPEN >>", "SFA:RS-232C OPEN FAST", "SFA:MAIN SUPPLY ON  (DTR=HIGH)",
                               "SFA:IGNITION ON    (RTS=HIGH)", "# SFA DATA: 0080015A", "TEST_MODE_ACK"}));
}

TEST_F(SfaOpenTest, NormalModePowerUp) {
  handset_starts_with(kStartup);
  EXPECT_EQ(sfa_.sfa_open(0, 1, 1, 8), 1);
  EXPECT_EQ(wire(), std::vector<std::string>{"00 80 01 52"});
  EXPECT_EQ(sfa_.mode_stat(), 8);
}

TEST_F(SfaOpenTest, SoftSimPowerUp) {
  handset_starts_with(kStartup);
  serial_.reply_to({0x00, 0x80, 0x02, 0xB2, 0x01}, kAck, 10);
  serial_.reply_to({0x00, 0x80, 0x01, 0x23}, kStartup, 1500);
  EXPECT_EQ(sfa_.sfa_open(0, 1, 1, 9), 1);
  EXPECT_EQ(wire(), (std::vector<std::string>{"00 80 01 5C", "00 80 02 B2 01", "00 80 01 23", "00 80 01 52"}));
  EXPECT_EQ(sfa_.mode_stat(), 9);
}

TEST_F(SfaOpenTest, SoftSimAnswerFailures) {
  struct {
    const char* what;
    Bytes sim_reply;
    bool second_startup;
    int result;
  } const cases[] = {
      {"dummy SIM refused", {0x00, 0x80, 0x02, 0x1F, 0x02}, true, 0},
      {"dummy SIM not acknowledged", {}, true, 2},
      {"no second start-up frame", kAck, false, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(clock_, log_, false);
    auto& [serial, sfa] = rig;
    serial.on_line(Line::kRts, true, kStartup, 400);
    serial.reply_to({0x00, 0x80, 0x02, 0xB2, 0x01}, c.sim_reply, 10);
    if (c.second_startup) serial.reply_to({0x00, 0x80, 0x01, 0x23}, kStartup, 1500);
    mark();
    EXPECT_EQ(sfa.sfa_open(0, 1, 1, 9), c.result);
    EXPECT_EQ(sfa.sfa_sw(), 0);
    EXPECT_EQ(sfa.mode_stat(), -1);
    EXPECT_FALSE(serial.port_open());
    EXPECT_FALSE(serial.dtr());
    EXPECT_FALSE(serial.rts());
    EXPECT_TRUE(logged("SFA:TESTSET MODE FAIL "));
  }
}

TEST_F(SfaOpenTest, SilentHandsetGivesUpThirteenAndAHalfSecondsLater) {
  EXPECT_EQ(sfa_.sfa_open(0, 1, 1, 7), 500);
  EXPECT_EQ(elapsed(), 13500);
  expect_closed();
  EXPECT_EQ(serial_.closes(), 1);
  EXPECT_TRUE(serial_.written().empty());
  // Lines low (and the port closed) 2 s before the result, logged for diagnosis.
  EXPECT_EQ(serial_.line_changes().back().at_ms - FakeClock::kStartMs, 11000);
  EXPECT_EQ(event_lines().back(), "# SFA DATA: 00000000");
  // A limit on the number of waits shows that the time-out sleeps towards its deadline. Polling in
  // short steps through 13.5 s would take far more than 12.
  EXPECT_LE(clock_.waits(), 12);
}

TEST_F(SfaOpenTest, SilentHandsetFromAnyPointInASecond) {
  // Whole-second time-outs: the failure takes 13 to 14 s wherever the call
  // falls within its second.
  for (int64_t offset : {0, 1, 500, 749, 750, 999}) {
    SCOPED_TRACE(offset);
    FakeClock clock;
    Rig rig(clock, log_, false);
    auto& [serial, sfa] = rig;
    clock.advance(offset);
    EXPECT_EQ(sfa.sfa_open(0, 1, 1, 7), 500);
    const int64_t took = clock.elapsed_ms() - offset;
    EXPECT_GE(took, 12750);
    EXPECT_LE(took, 14000);
  }
}

TEST_F(SfaOpenTest, FirstFrameResults) {
  struct {
    const char* what;
    Bytes first;
    int result;
    bool powered;      // link left open and the handset on, for the caller to close
    int64_t ends_ms;
  } const cases[] = {
      {"power-on failure", {0x00, 0x80, 0x03, 0x20, 0x08, 0x01}, 3001, false, 1650 + 500},
      {"power-on status 3: wait, then not a start-up frame", {0x00, 0x80, 0x03, 0x20, 0x08, 0x03}, 400, true,
       1650 + 2000},
      {"an acknowledgement", kAck, 400, true, 1650},
      {"another status report", {0x00, 0x80, 0x03, 0x20, 0x05, 0x01}, 400, true, 1650},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    Rig rig(clock, log_, false);
    auto& [serial, sfa] = rig;
    serial.on_line(Line::kRts, true, c.first, 400);
    mark();
    EXPECT_EQ(sfa.sfa_open(0, 1, 1, 7), c.result);
    EXPECT_EQ(clock.elapsed_ms(), c.ends_ms);
    EXPECT_EQ(serial.port_open(), c.powered);
    EXPECT_EQ(serial.dtr(), c.powered);
    EXPECT_EQ(serial.rts(), c.powered);
    EXPECT_EQ(sfa.sfa_sw(), c.powered ? 1 : 0);
    EXPECT_TRUE(serial.written().empty());
    EXPECT_EQ(logged("SFA:INITIALISE TESTSET FAST 7Q FAIL"), c.result == 400);
    if (c.powered) {
      EXPECT_EQ(sfa.mode_stat(), 7);
      sfa.sfa_close();
      EXPECT_FALSE(serial.port_open());
      EXPECT_FALSE(serial.dtr());
    }
  }
}

TEST_F(SfaOpenTest, OpeningAgainWithoutCloseReleasesThePortFirst) {
  // An acknowledgement as first frame gives 400 and leaves the port open, which is the state the
  // second call has to cope with: two opens, with one close between them.
  handset_starts_with(kAck);
  ASSERT_EQ(sfa_.sfa_open(0, 1, 1, 7), 400);
  handset_starts_with(kStartup);
  EXPECT_EQ(sfa_.sfa_open(0, 1, 1, 7), 1);
  EXPECT_EQ(serial_.opens(), 2);
  EXPECT_EQ(serial_.closes(), 1);
}

TEST_F(SfaOpenTest, PortWithoutModemLinesIsNoted) {
  serial_.without_modem_lines("/dev/pts/3 has no modem lines: DTR and RTS cannot be driven");
  // Missing modem lines do not stop the open. It runs on to the silent-handset result, so the log
  // holds both the switching on and the switching off.
  EXPECT_EQ(sfa_.sfa_open(0, 1, 1, 7), 500);
  EXPECT_TRUE(logged("/dev/pts/3 has no modem lines: DTR and RTS cannot be driven"));
  // Each switching line is followed by the word that nothing was switched.
  const std::vector<std::string> lines = log_lines();
  for (const char* on : {"SFA:MAIN SUPPLY ON  (DTR=HIGH)", "SFA:IGNITION ON    (RTS=HIGH)",
                         "SFA:MAIN SUPPLY OFF (DTR=LOW)", "SFA:IGNITION OFF   (RTS=LOW)"}) {
    SCOPED_TRACE(on);
    const auto it = std::find(lines.begin(), lines.end(), on);
    ASSERT_NE(it, lines.end());
    ASSERT_NE(it + 1, lines.end());
    // rfind with position 0 tests for a prefix, and the first eight characters of the switching
    // line choose which prefix to expect. The check on it + 1 above keeps it[1] inside the vector.
    EXPECT_EQ(it[1].rfind(std::string(on).substr(0, 8) == "SFA:MAIN" ? "SFA:MAIN SUPPLY NOT SWITCHED"
                                                                     : "SFA:IGNITION NOT SWITCHED",
                          0),
              0u)
        << it[1];
  }
}

TEST_F(SfaOpenTest, CloseTwice) {
  handset_starts_with(kStartup);
  ASSERT_EQ(sfa_.sfa_open(0, 1, 1, 7), 1);
  mark();
  const int64_t before = elapsed();
  sfa_.sfa_close();
  EXPECT_EQ(event_lines(), (std::vector<std::string>{"SFA:IGNITION OFF   (RTS=LOW)", "SFA:MAIN SUPPLY OFF (DTR=LOW)",
                                                     "SFA:RS-232C CLOSE", "SFA:CLOSE"}));
  EXPECT_EQ(elapsed() - before, 1000);
  expect_closed();
  EXPECT_EQ(sfa_.sfa_power(), -1);
  EXPECT_EQ(sfa_.receive_buffer()[3], 0);

  mark();
  sfa_.sfa_close();
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(serial_.closes(), 1);
  EXPECT_EQ(elapsed() - before, 1000);
}

TEST_F(SfaOpenTest, DeviceGoneWhileOpen) {
  handset_starts_with(kStartup);
  ASSERT_EQ(sfa_.sfa_open(0, 1, 1, 7), 1);
  serial_.unplug();
  // A silent handset: the command times out instead of failing otherwise.
  EXPECT_EQ(sfa_.sfa_send("SET_PL5", 0), 2);
  mark();
  sfa_.sfa_close();
  EXPECT_TRUE(logged("SFA:RS232C CLOSE ERROR : staus= -5"));
  EXPECT_TRUE(logged("SFA:CLOSE"));
  EXPECT_FALSE(sfa_.port().is_open());
  EXPECT_EQ(sfa_.sfa_sw(), 0);
  mark();
  sfa_.sfa_close();
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(SfaOpenTest, ExitDuringPowerUpLeavesALinkThatCloses) {
  // Interrupted in the 250 ms after the port opened, in the supply's settling
  // pause, and while waiting for the start-up frame.
  for (int64_t at : {100, 600, 5000}) {
    SCOPED_TRACE(at);
    FakeClock clock;
    Rig rig(clock, log_, false);
    auto& [serial, sfa] = rig;
    CallAt exit_at(clock, FakeClock::kStartMs + at, signal_exit);
    EXPECT_THROW(sfa.sfa_open(0, 1, 1, 7), ExitRequest);
    EXPECT_TRUE(serial.port_open());
    sfa.sfa_close();
    EXPECT_FALSE(serial.port_open());
    EXPECT_FALSE(serial.dtr());
    EXPECT_FALSE(serial.rts());
    EXPECT_EQ(sfa.sfa_sw(), 0);
    EXPECT_FALSE(sfa.port().is_open());
  }
}

TEST_F(SfaOpenTest, ExitDuringACommandLeavesALinkThatCloses) {
  handset_starts_with(kStartup);
  ASSERT_EQ(sfa_.sfa_open(0, 1, 1, 7), 1);
  // No reply to SET_PL5 is scripted, so the command is still waiting for its acknowledgement when
  // the exit comes.
  CallAt exit_at(clock_, clock_.now_ms() + 2000, signal_exit);
  EXPECT_THROW(sfa_.sfa_send("SET_PL5", 0), ExitRequest);
  sfa_.sfa_close();
  expect_closed();
}

// ---------------------------------------------------------------------------
// The lines underneath.

TEST_F(SfaOpenTest, SupplyIsSwitchedOnlyWhileTheLinkIsOpen) {
  sfa_.port().adopt(serial_.open(1, {}));
  mark();
  sfa_.sfa_ms_supply(1);
  EXPECT_EQ(sfa_.port().supply(), 1);
  EXPECT_FALSE(serial_.dtr());
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(elapsed(), 0);

  sfa_.set_link_state(1, -1);
  sfa_.sfa_ms_supply(1);
  EXPECT_TRUE(serial_.dtr());
  EXPECT_EQ(elapsed(), 500);  // switched, settled, then logged
  EXPECT_EQ(log_lines(), std::vector<std::string>{"SFA:MAIN SUPPLY ON  (DTR=HIGH)"});

  mark();
  sfa_.sfa_ms_ign(1);
  EXPECT_EQ(sfa_.port().ignition(), 1);
  EXPECT_TRUE(serial_.rts());
  EXPECT_EQ(elapsed(), 500);  // no pause
  EXPECT_EQ(log_lines(), std::vector<std::string>{"SFA:IGNITION ON    (RTS=HIGH)"});
}

}  // namespace
}  // namespace kr7q::testing
