// F9 (and Ctrl-F9) while the handset powers up or a command waits for its
// answer: the wait is given up within half a second, the handset goes off at
// once (a power-up) or through the F9 power-off with its save (a command), and
// an answer that comes late is not taken for the next command's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "support/call_at.h"
#include "support/frames.h"
#include "support/pane.h"
#include "support/record_events.h"
#include "support/station_fixture.h"

namespace kr7q {
namespace {

using testing::CallAt;
using testing::command_frame;

class F9WaitTest : public testing::StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    profile_.status_ms = 0;
    enable_log();
  }
  static int64_t at(int64_t ms) { return FakeClock::kStartMs + ms; }
  void run_testset() {
    station_->log.log_file_open();
    station_->cons.text_init();
    station_->zambro.zambro();
  }
  std::string pane() const { return testing::pane_text(screen_); }
  // The trace's lines, for when they happened.
  std::string trace() const { return testing::file_text(dir_ / "frames.trace"); }
};

struct PowerUpStop {
  const char* name;
  uint16_t key;
};

void PrintTo(const PowerUpStop& c, std::ostream* os) { *os << c.name; }

class PowerUpStopTest : public F9WaitTest, public ::testing::WithParamInterface<PowerUpStop> {};

// A handset that never answers: F9 (or Ctrl-F9) two seconds into the
// power-up has the lines down within half a second, the pane saying why, and
// no ten-second wait for the start-up frame.
TEST_P(PowerUpStopTest, TheTestSetPowerUpStopsAtOnce) {
  profile_.startup = sim::Startup::kSilent;
  build();
  keys_.press(key::F(10));
  keys_.at(at(2000), GetParam().key);
  bool dtr = true, rts = true;
  CallAt look(clock_, at(2600), [&] {
    dtr = sim_->dtr();
    rts = sim_->rts();
  });
  keys_.at(at(5000), key::F(1));
  run_testset();
  EXPECT_FALSE(dtr) << "MAIN SUPPLY still on 0.6 s after the key";
  EXPECT_FALSE(rts) << "IGNITION still on 0.6 s after the key";
  EXPECT_NE(pane().find(" POWER-UP STOPPED"), std::string::npos) << pane();
  EXPECT_EQ(pane().find("SFA RESPONSE FAIL"), std::string::npos) << pane();
  EXPECT_NE(log_text().find("SFA:POWER-UP STOPPED"), std::string::npos);
  EXPECT_EQ(station_->unit.power_mode, 0);
  EXPECT_FALSE(sim_->port_open());
}

TEST_P(PowerUpStopTest, TheKeypadPowerUpStopsAtOnce) {
  profile_.startup = sim::Startup::kSilent;
  build();
  keys_.press(key::F(10));
  keys_.at(at(2000), GetParam().key);
  bool dtr = true;
  CallAt look(clock_, at(2600), [&] { dtr = sim_->dtr(); });
  keys_.at(at(5000), key::F(1));
  station_->cons.text_init();
  if (GetParam().key == key::CtrlF(9)) {
    // Ctrl-F9 then acts as itself: the program ends.
    EXPECT_THROW(station_->zambro_k.zambro_k(8), ExitRequest);
    EXPECT_LT(clock_.elapsed_ms(), 2600);
    dtr = sim_->dtr();
  } else {
    station_->zambro_k.zambro_k(8);
    EXPECT_NE(pane().find(" POWER-UP STOPPED"), std::string::npos) << pane();
    // Stopped by the technician: the handset is not reported as failing.
    EXPECT_EQ(pane().find("MOBILE BOOT NG!"), std::string::npos) << pane();
  }
  EXPECT_FALSE(dtr) << "MAIN SUPPLY still on 0.6 s after the key";
  EXPECT_FALSE(sim_->powered());
  EXPECT_FALSE(sim_->port_open());
}

INSTANTIATE_TEST_SUITE_P(Keys, PowerUpStopTest,
                         ::testing::Values(PowerUpStop{"F9", key::F(9)}, PowerUpStop{"CtrlF9", key::CtrlF(9)}),
                         [](const ::testing::TestParamInfo<PowerUpStop>& i) { return std::string(i.param.name); });

// F6: the first power level, 7 typed and sent at 2.506 s (its product-type
// question answered by 2.505 s). The handset keeps
// it unanswered (or answers three seconds late); F9 at 4 s.
class CommandStopTest : public F9WaitTest {
 protected:
  void program_then_f9() {
    enable_records();
    build();
    keys_.press({key::F(10), key::F(6), key::kEnter, key::kEnter, '7', key::kEnter});
    keys_.at(at(4000), key::F(9));
    CallAt look(clock_, at(4600), [&] { pane_at_4600 = pane(); });
    // Only reached when F9 was not acted on: the mode still ends.
    keys_.at(at(60000), key::F(9));
    keys_.at(at(65000), key::F(1));
    run_testset();
  }
  std::string pane_at_4600;
};

TEST_F(CommandStopTest, F9EndsTheWaitAndPowersOffWithTheSave) {
  profile_.no_answer.insert("PRG_TD_MPL5_G");
  program_then_f9();
  // The save waits for the abandoned command's answer first, and says so.
  EXPECT_NE(pane_at_4600.find(" SAVING TRIM DATA IN 4 s|  F9 AGAIN: OFF, NOT SAVED|"), std::string::npos)
      << pane_at_4600;
  EXPECT_EQ(screen_.text(12).find("Time Out."), std::string::npos) << "no result box for a wait given up";
  const auto& frames = sim_->frames_received();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), command_frame("SAVE_TRIM_DATA"));
  EXPECT_NE(log_text().find("ACK_CHK STOPPED"), std::string::npos);
  EXPECT_EQ(log_text().find("ACK_CHK TIMEOUT\nSAVE"), std::string::npos);
  EXPECT_FALSE(sim_->powered());
  // The record: the write counts as failed, given up by the operator.
  bool stopped_write = false;
  for (const auto& e : testing::record_events(records_.session.path()))
    if (e["event"] == "trim_write") stopped_write = e["result"] == "stopped";
  EXPECT_TRUE(stopped_write);
}

TEST_F(CommandStopTest, ALateAnswerIsDroppedBeforeTheSaveGoesOut) {
  CallAt slow(clock_, at(2505), [&] { sim_->profile().think_ms = 3000; });
  program_then_f9();
  const std::string t = trace();
  const size_t late = t.find("late reply to an abandoned command discarded");
  const size_t save = t.find("> SAVE_TRIM_DATA");
  ASSERT_NE(late, std::string::npos) << t;
  ASSERT_NE(save, std::string::npos) << t;
  EXPECT_LT(late, save);
  EXPECT_NE(pane_at_4600.find(" SAVING TRIM DATA IN "), std::string::npos) << pane_at_4600;
  EXPECT_FALSE(sim_->powered());
}

// The same save's wait, for an answer that never comes (until 8 s): the pane
// counts it down; an F9 typed a second or more after the countdown showed
// switches off at once without the save, one typed sooner (the key held or
// bouncing) does not count.
struct SecondF9 {
  const char* name;
  int64_t f9_ms;  // the second F9 (0: none)
  bool saved;
};

void PrintTo(const SecondF9& c, std::ostream* os) { *os << c.name; }

class SecondF9Test : public CommandStopTest, public ::testing::WithParamInterface<SecondF9> {};

TEST_P(SecondF9Test, SwitchesOffWithoutTheSaveOnlyWhenItCounts) {
  const SecondF9& c = GetParam();
  profile_.no_answer.insert("PRG_TD_MPL5_G");
  if (c.f9_ms != 0) keys_.at(at(c.f9_ms), key::F(9));
  std::string pane_at_5600, pane_at_8200;
  bool powered_at_5700 = false;
  CallAt look(clock_, at(5600), [&] { pane_at_5600 = pane(); });
  CallAt off(clock_, at(5700), [&] { powered_at_5700 = sim_->dtr() || sim_->rts(); });
  CallAt after(clock_, at(8200), [&] { pane_at_8200 = pane(); });
  program_then_f9();

  const auto& frames = sim_->frames_received();
  const bool save_sent = std::find(frames.begin(), frames.end(), command_frame("SAVE_TRIM_DATA")) != frames.end();
  EXPECT_EQ(save_sent, c.saved);
  EXPECT_NE(pane_at_4600.find("|  SAVING TRIM DATA IN 4 s|  F9 AGAIN: OFF, NOT SAVED|"), std::string::npos)
      << pane_at_4600;
  const bool counts = c.f9_ms != 0 && !c.saved;
  EXPECT_EQ(powered_at_5700, !counts) << pane_at_5600;
  const size_t note = log_text().find("TRIM DATA NOT SAVED: SWITCHED OFF BY F9");
  EXPECT_EQ(note != std::string::npos, !c.saved) << log_text();
  std::string how, save_result;
  for (const auto& e : testing::record_events(records_.session.path())) {
    if (e["event"] == "end") how = e["how"];
    if (e["event"] == "save") save_result = e["result"];
  }
  // The summary reads a save given up by F9 as not saved, not as failed.
  EXPECT_EQ(save_result, c.saved ? "ack" : "stopped");
  const std::vector<std::string> none, told = {"TRIM DATA NOT SAVED: SWITCHED OFF BY F9"};
  EXPECT_EQ(station_->zambro.exit_notes, c.saved ? none : told);
  if (c.saved) {
    // The countdown went on to the end, then the save went out.
    EXPECT_NE(pane_at_5600.find("|  SAVING TRIM DATA IN 3 s|"), std::string::npos) << pane_at_5600;
    EXPECT_NE(how, told[0]);
    EXPECT_EQ(speaker_.tones().back().hz, 1000) << "the save's tone";
  } else {
    EXPECT_EQ(how, told[0]);
    EXPECT_NE(pane_at_8200.find("|  TRIM DATA NOT SAVED: SWITCHED OFF BY F9|"), std::string::npos) << pane_at_8200;
    EXPECT_EQ(speaker_.tones().back().hz, 2500) << "no save, no save tone";
  }
  EXPECT_FALSE(sim_->powered());
}

INSTANTIATE_TEST_SUITE_P(Keys, SecondF9Test,
                         ::testing::Values(SecondF9{"None", 0, true}, SecondF9{"Bouncing", 4700, true},
                                           SecondF9{"AfterASecond", 5550, false}),
                         [](const ::testing::TestParamInfo<SecondF9>& i) { return std::string(i.param.name); });

// F1, then F9, typed while a grid command waits for an answer that never
// comes: F1 only asks for F9, and the F9 behind it still switches off (the
// keys typed during the command are dropped, but not the F9 among them).
TEST_F(F9WaitTest, F9TypedAfterF1DuringAGridCommandStillSwitchesOff) {
  profile_.no_answer.insert("INIT");
  build();
  keys_.press({key::F(10), key::kEnter});  // INITIALIZE sends INIT at about 2.5 s
  keys_.at(at(3000), key::F(1));
  keys_.at(at(3300), key::F(9));
  keys_.at(at(60000), key::F(9));  // only reached when the first was lost
  keys_.at(at(65000), key::F(1));
  bool powered_at_5300 = true;
  CallAt look(clock_, at(5300), [&] { powered_at_5300 = sim_->dtr() || sim_->rts(); });
  run_testset();
  EXPECT_FALSE(powered_at_5300) << pane();
}

// TX DATA sends its pattern, then opens the PA gate. F9 while the pattern
// waits for an answer that never comes: the gate command is not sent at all
// (it would hold the power-off back for its own wait), and the handset is off
// within a second.
TEST_F(F9WaitTest, F9StopsTheRestOfAnItemsCommandsToo) {
  profile_.no_answer.insert("TX_DAT_OFF");
  build();
  keys_.press({key::F(10), key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
  keys_.at(at(4000), key::F(9));
  keys_.at(at(60000), key::F(9));  // only reached when the first was not acted on
  keys_.at(at(65000), key::F(1));
  bool powered_at_5000 = true;
  CallAt look(clock_, at(5000), [&] { powered_at_5000 = sim_->dtr() || sim_->rts(); });
  run_testset();
  EXPECT_FALSE(powered_at_5000) << pane();
  bool pattern_sent = false;
  for (const auto& f : sim_->frames_received()) {
    EXPECT_NE(f, command_frame("CONTRL_PA_GATE_ON"));
    pattern_sent = pattern_sent || f == command_frame("TX_DAT_OFF");
  }
  EXPECT_TRUE(pattern_sent);
  EXPECT_NE(log_text().find("SFA:CONTRL_PA_GATE_ON NOT SENT : POWER-OFF ASKED FOR"), std::string::npos);
}

// Ctrl-F9 gives up INIT's wait (in the test-set mode it does nothing else);
// the next command waits out the late answer first, and an F9 typed during
// that wait switches off at once instead of after it.
TEST_F(F9WaitTest, F9DuringTheWaitForALateAnswerSwitchesOffAtOnce) {
  profile_.no_answer.insert("INIT");
  build();
  keys_.press({key::F(10), key::kEnter});  // INIT at about 2.5 s
  keys_.at(at(3000), key::CtrlF(9));
  keys_.at(at(3500), key::kEnter);         // INIT again: waits for the first one's answer
  keys_.at(at(4000), key::F(9));
  keys_.at(at(60000), key::F(9));  // only reached when the first was not acted on
  keys_.at(at(65000), key::F(1));
  bool powered_at_5000 = true;
  CallAt look(clock_, at(5000), [&] { powered_at_5000 = sim_->dtr() || sim_->rts(); });
  run_testset();
  EXPECT_FALSE(powered_at_5000) << pane();
}

// A value typed and entered a moment before F9 goes in as typed: its
// product-type question and its write are answered within the handset's
// think time, so F9 waits for them and then saves what was written.
TEST_F(F9WaitTest, AValueEnteredJustBeforeF9IsWrittenThenSaved) {
  build();
  keys_.press({key::F(10), key::F(6), key::kEnter, key::kEnter});  // the prompt by 2.4 s
  keys_.at(at(3000), '7');
  keys_.at(at(3001), key::kEnter);
  keys_.at(at(3002), key::F(9));  // while the product type is asked for
  keys_.at(at(60000), key::F(9));  // only reached when the first was not acted on
  keys_.at(at(65000), key::F(1));
  bool powered_at_8000 = true;
  CallAt look(clock_, at(8000), [&] { powered_at_8000 = sim_->dtr() || sim_->rts(); });
  run_testset();
  EXPECT_FALSE(powered_at_8000);
  const auto& frames = sim_->frames_received();
  // 7 in the two-byte form of the default handset: 28, low byte first.
  const testing::Bytes written = {0x00, 0x80, 0x04, 0xA1, 0x10, 0x1C, 0x00};
  const auto write = std::find(frames.begin(), frames.end(), written);
  const auto save = std::find(frames.begin(), frames.end(), command_frame("SAVE_TRIM_DATA"));
  ASSERT_NE(write, frames.end()) << log_text();
  ASSERT_NE(save, frames.end());
  EXPECT_LT(write, save);
  EXPECT_EQ(log_text().find("NOT SENT"), std::string::npos) << log_text();
}

// F9 while the handset answers the power-up's identity reads (each answer
// well within the time a frame has before F9 may give it up): the power-up
// completes and F9 then switches off, in the test-set and the keypad modes,
// instead of being dropped with the keys typed during the power-up.
class IdentityReadStopTest : public F9WaitTest, public ::testing::WithParamInterface<int> {};

TEST_P(IdentityReadStopTest, F9SwitchesOffOnceTheHandsetIsUp) {
  profile_.think_ms = 150;  // the reads take seconds
  enable_records();         // the keypad modes read the identity for the record
  build();
  keys_.press(key::F(10));
  // During the reads (the keypad modes read fewer, after a shorter start).
  keys_.at(at(GetParam() == 7 ? 2600 : 1800), key::F(9));
  keys_.at(at(60000), key::F(9));  // only reached when the first was lost
  keys_.at(at(65000), key::F(1));
  bool powered_at_6000 = true;
  std::string pane_at_6000;
  CallAt look(clock_, at(6000), [&] {
    powered_at_6000 = sim_->dtr() || sim_->rts();
    pane_at_6000 = pane();
  });
  station_->log.log_file_open();
  station_->cons.text_init();
  if (GetParam() == 7) {
    station_->zambro.zambro();
  } else {
    station_->zambro_k.zambro_k(GetParam());
  }
  EXPECT_FALSE(powered_at_6000) << pane_at_6000;
  // The keypad modes take no pause and sound no boot tone for a handset that
  // goes off again at once.
  if (GetParam() != 7) {
    for (const FakeSpeaker::Tone& t : speaker_.tones()) EXPECT_NE(t.hz, 2500) << "at " << t.start_ms - at(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IdentityReadStopTest, ::testing::Values(7, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 7 ? "TestSet" : "Normal"; });

}  // namespace
}  // namespace kr7q
