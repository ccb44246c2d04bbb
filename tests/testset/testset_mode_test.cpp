// The TEST-SET MODE end to end on the simulated handset: keys in, the screen
// and the frames the handset received out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "support/station_fixture.h"
#include "support/call_at.h"
#include "support/frames.h"
#include "support/record_events.h"
#include "testset/screen_at.h"

namespace kr7q {
namespace {

using testing::Bytes;
using testing::command_frame;
using testing::CallAt;
using testing::ScreenAt;

const Bytes kTestModeAck = {0x00, 0x80, 0x01, 0x5C};

// Everything a good power-up in test mode sends, in order.
std::vector<Bytes> power_up_frames() {
  std::vector<Bytes> f = {kTestModeAck,
                          command_frame("ENAB_TI_SCR"),
                          command_frame("GET_SW_VER"),
                          command_frame("GET_IMEI"),
                          command_frame("GET_PNUM1"),
                          command_frame("GET_PNUM2")};
  for (uint8_t i = 1; i <= 13; ++i) f.push_back(command_frame("GET_ST_INFO", {i}));
  return f;
}

class TestsetTest : public testing::StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // Status reports only when a test wants them.
    profile_.status_ms = 0;
  }

  int64_t at(int64_t ms) const { return FakeClock::kStartMs + ms; }

  // Runs the mode to its end; the keys must end it with F1 while unpowered.
  void run_mode() {
    station_->cons.text_init();
    station_->zambro.zambro();
  }

  // Powers up with F10, then gives `keys` (100 ms apart, after the power-up),
  // powers down at `off_ms` and ends the mode.
  void power_cycle(std::initializer_list<uint16_t> keys, int64_t off_ms = 30000) {
    keys_.press(key::F(10));
    keys_.press(keys);
    keys_.at(at(off_ms), key::F(9));
    keys_.at(at(off_ms + 5000), key::F(1));
    run_mode();
  }

  // Frames after those of the power-up.
  std::vector<Bytes> frames_after_power_up() const {
    const auto& all = sim_->frames_received();
    const size_t n = power_up_frames().size();
    EXPECT_GE(all.size(), n);
    if (all.size() < n) return {};
    EXPECT_EQ(std::vector<Bytes>(all.begin(), all.begin() + static_cast<long>(n)), power_up_frames());
    return std::vector<Bytes>(all.begin() + static_cast<long>(n), all.end());
  }

  void expect_unpowered_end() {
    EXPECT_EQ(station_->unit.power_mode, 0);
    EXPECT_FALSE(sim_->powered());
    EXPECT_FALSE(sim_->port_open());
    EXPECT_EQ(row(19, 1, 32), "FW VER     [                   ]");
    EXPECT_EQ(row(20, 1, 32), "IMEI       [                   ]");
    EXPECT_EQ(attr(1, 19), 0x17);
    EXPECT_EQ(row(6, 1, 24), "POWER LEVEL<   PL 5>----") << "grid back at its start";
    EXPECT_EQ(keys_.pending() + keys_.queued(), 0u) << "the mode ended before the script did";
  }

  std::string pane(bool trim = true) const { return testing::pane_text(screen_, trim); }
};

TEST_F(TestsetTest, ScreenOfTheMode) {
  build();
  keys_.at(at(2000), key::F(1));
  ScreenAt start(clock_, screen_, at(1500));
  run_mode();
  ASSERT_TRUE(start.taken());
  const Screen& s = start.shot();

  EXPECT_EQ(s.text(1, 1, 49), "<<<  KESTRALON KR7Q SERVICE BOX   VER:1.03 $  >>>");
  EXPECT_EQ(s.cell(1, 1).attr, 0x1F);
  EXPECT_EQ(s.text(1, 62, 80), "2026/12/22 10:00:01");
  const std::string top = s.text(2), bottom = s.text(18);
  for (int col = 1; col <= 80; ++col) {
    const bool join = col == 25 || col == 50 || col == 75;
    EXPECT_EQ(static_cast<uint8_t>(top[col - 1]), join ? 0xCB : 0xCD) << col;
    EXPECT_EQ(static_cast<uint8_t>(bottom[col - 1]), join ? 0xCA : 0xCD) << col;
    EXPECT_EQ(s.cell(col, 2).attr, 0x1F);
  }
  for (int r = 3; r <= 17; ++r) {
    for (int col : {25, 50, 75}) EXPECT_EQ(s.cell(col, r).ch, 0xBA) << r;
    EXPECT_EQ(s.text(r, 76, 80), "     ") << r;
  }
  EXPECT_EQ(s.text(16, 1, 24), " NOTE: nf = no function ");
  EXPECT_EQ(s.cell(2, 16).attr, 0x1F);
  EXPECT_EQ(s.text(3, 1, 24), "INITIALIZE <   INIT>----");
  EXPECT_EQ(s.text(3, 26, 49), "SP LOOPBACK<   STOP>----");
  EXPECT_EQ(s.text(10, 51, 74), "CHECKSUM   <R-MCP>------");
  EXPECT_EQ(s.text(19, 1, 32), "FW VER     [                   ]");
  EXPECT_EQ(s.text(25, 1, 7), "1:END  ");
  EXPECT_EQ(s.text(25, 73, 79), "0:P ON ");
  EXPECT_EQ(start.pane(), "|  PLEASE SET POWER ON [F10]|||");
}

TEST_F(TestsetTest, GoodPowerUpFillsTheHeaderAndShowsStatusReports) {
  profile_.status_ms = 20000;
  enable_log();
  build();
  station_->log.log_file_open();
  ScreenAt up(clock_, screen_, at(10000));
  ScreenAt later(clock_, screen_, at(27000));
  power_cycle({});

  ASSERT_TRUE(up.taken());
  EXPECT_EQ(up.text(19, 1, 32), "FW VER     [KR7Q01/23/07/R0150B]");
  EXPECT_EQ(up.text(20, 1, 32), "IMEI       [490154203237518    ]");
  EXPECT_EQ(up.text(21, 1, 32), "PRDCT1     [NSE-8 0501234      ]");
  EXPECT_EQ(up.text(22, 1, 32), "PRDCT2     [HW 0105 B2         ]");
  EXPECT_EQ(up.text(23, 1, 32), "ST IN      [BENCH-01 2026      ]");
  for (int r = 19; r <= 23; ++r) EXPECT_EQ(up.shot().cell(1, r).attr, 0x1F) << "powered: white on blue";
  EXPECT_EQ(up.pane(), "|  MOBILE BOOT OK|||");
  EXPECT_EQ(up.shot().cell(41, 20).attr, 0x70);
  EXPECT_EQ(up.text(3, 1, 24), "INITIALIZE <   INIT>----");
  EXPECT_EQ(up.shot().cell(1, 3).attr, 0x1F) << "item 0 is current";

  // An idle report carries the RSSI level in its second byte.
  ASSERT_TRUE(later.taken());
  EXPECT_TRUE(std::regex_search(later.pane(), std::regex(R"(\|IDLE\|RSSI LEVEL [0-9A-F]{2}\|)"))) << later.pane();

  EXPECT_TRUE(frames_after_power_up().empty());
  ASSERT_EQ(speaker_.tones().size(), 1u);
  EXPECT_EQ(speaker_.tones()[0].hz, 2500);
  EXPECT_EQ(speaker_.tones()[0].length_ms, 9);
  EXPECT_NE(log_text().find("POWERUP TIME: "), std::string::npos);
  expect_unpowered_end();
  EXPECT_EQ(pane(), "|  PLEASE SET POWER ON [F10]|||");
}

struct Failure {
  const char* name;
  std::function<void(sim::Profile&)> fault;
  const char* pane;             // the line that says what happened
  size_t frames;                // how many of the good power-up's frames went out
  const char* box = nullptr;    // the result box, where one is shown
  int port = 1;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class PowerUpFailureTest : public TestsetTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(PowerUpFailureTest, EndsUnpoweredWithTheReason) {
  const Failure& f = GetParam();
  if (f.fault) f.fault(profile_);
  build();
  station_->port232 = f.port;
  ScreenAt box(clock_, screen_, at(30000));
  // While the reason is on screen the handset is already off and the port free.
  CallAt link_closed(clock_, at(30000), [this] {
    EXPECT_FALSE(sim_->powered());
    EXPECT_FALSE(sim_->port_open());
  });
  keys_.press(key::F(10));
  keys_.at(at(40000), key::kSpace);  // for the result box, else dropped
  keys_.at(at(41000), key::F(1));
  run_mode();

  EXPECT_TRUE(link_closed.done());
  EXPECT_NE(pane(false).find(f.pane), std::string::npos) << pane();
  const auto good = power_up_frames();
  EXPECT_EQ(sim_->frames_received(), std::vector<Bytes>(good.begin(), good.begin() + static_cast<long>(f.frames)));
  if (f.box) {
    ASSERT_TRUE(box.taken());
    EXPECT_EQ(box.text(12, 34, 33 + static_cast<int>(std::strlen(f.box))), f.box);
    EXPECT_EQ(box.shot().cell(30, 11).ch, 0xC9) << "box frame";
  }
  expect_unpowered_end();
  EXPECT_TRUE(speaker_.tones().empty());
}

// F9 at the result box of a refused status enable (the handset already off)
// closes the box and does nothing more: the pane keeps the reason.
TEST_F(TestsetTest, F9AtAPowerUpResultBoxKeepsTheReason) {
  profile_.nak["ENAB_TI_SCR"] = 2;
  build();
  keys_.press(key::F(10));
  keys_.at(at(30000), key::F(9));
  ScreenAt after(clock_, screen_, at(32000));
  keys_.at(at(35000), key::F(1));
  run_mode();
  ASSERT_TRUE(after.taken());
  EXPECT_NE(after.pane(false).find(" STATUS ENABLE FAIL: UNIT OFF "), std::string::npos) << after.pane();
  EXPECT_EQ(after.text(12, 30, 49), row(12, 30, 49)) << "the box is closed";
  EXPECT_EQ(after.text(24), std::string(80, ' '));
  expect_unpowered_end();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PowerUpFailureTest,
    ::testing::Values(
        Failure{"Silent", [](sim::Profile& p) { p.startup = sim::Startup::kSilent; }, " SFA RESPONSE FAIL ", 0},
        Failure{"EpromSum",
                [](sim::Profile& p) {
                  p.startup = sim::Startup::kStatus;
                  p.startup_status = 1;
                },
                " OFF/ON 01 EPROM sumcheck error ", 0},
        Failure{"Status12",
                [](sim::Profile& p) {
                  p.startup = sim::Startup::kStatus;
                  p.startup_status = 12;
                },
                " OFF/ON 12 UNKOWN COMMAND", 0},
        Failure{"WrongFirstFrame", [](sim::Profile& p) { p.startup = sim::Startup::kWrong; },
                " SFA INITIAL ACK FAIL ", 0},
        Failure{"PortRefused", nullptr, " COM PORT OPEN FAIL ", 0, nullptr, 5},
        Failure{"StatusEnableRefused", [](sim::Profile& p) { p.nak["ENAB_TI_SCR"] = 2; },
                " STATUS ENABLE FAIL: UNIT OFF ", 2, " NACK receive "},
        Failure{"StatusEnableUnanswered", [](sim::Profile& p) { p.no_answer.insert("ENAB_TI_SCR"); },
                " STATUS ENABLE FAIL: UNIT OFF ", 2, " Time Out. "},
        Failure{"VersionUnanswered", [](sim::Profile& p) { p.no_answer.insert("GET_SW_VER"); },
                " VERSION READ FAIL ", 3},
        Failure{"VersionRefused", [](sim::Profile& p) { p.nak["GET_SW_VER"] = 2; }, " VERSION READ FAIL ", 3},
        Failure{"ImeiRefused", [](sim::Profile& p) { p.nak["GET_IMEI"] = 2; }, " IMEI READ FAIL ", 4},
        Failure{"ProductNumber2Refused", [](sim::Profile& p) { p.nak["GET_PNUM2"] = 2; },
                " PRODUCT READ FAIL ", 6},
        Failure{"StationInfoRefused", [](sim::Profile& p) { p.nak["GET_ST_INFO"] = 2; },
                " ST INFO READ FAIL ", 7}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

// One item of each class, reached and set with the grid keys and sent with Enter.
struct ItemCase {
  const char* name;
  std::vector<uint16_t> keys;
  std::vector<Bytes> sent;
  int row, col;             // where the item's text starts
  const char* text;         // the item as shown afterwards (24 columns)
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class GridKeysTest : public TestsetTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(GridKeysTest, SendsTheItemAndShowsItsResult) {
  const ItemCase& c = GetParam();
  build();
  ScreenAt after(clock_, screen_, at(20000));
  keys_.press(key::F(10));
  for (uint16_t k : c.keys) keys_.press(k);
  keys_.at(at(30000), key::F(9));
  keys_.at(at(35000), key::F(1));
  run_mode();

  EXPECT_EQ(frames_after_power_up(), c.sent);
  ASSERT_TRUE(after.taken());
  const std::string shown = after.text(c.row, c.col, c.col + 23);
  EXPECT_TRUE(std::regex_match(shown, std::regex(c.text))) << shown;
  expect_unpowered_end();
}

const uint16_t kD = key::kDown, kU = key::kUp, kR = key::kRight, kL = key::kLeft, kE = key::kEnter;

INSTANTIATE_TEST_SUITE_P(
    Items, GridKeysTest,
    ::testing::Values(
        ItemCase{"ChannelDcs", {kD, kD, kE}, {command_frame("CHG_CH", {0xBA, 0x02})}, 5, 1,
                 R"(CHG CH DCS <698>    ACK )"},
        ItemCase{"ChannelTyped", {kD, '1', kE}, {command_frame("CHG_CH", {0x01, 0x00})}, 4, 1,
                 R"(CHG CH GSM <  1>    ACK )"},
        ItemCase{"PowerLevel", {kD, kD, kD, kR, kE}, {command_frame("SET_PL6")}, 6, 1,
                 R"(POWER LEVEL<   PL 6>ACK )"},
        ItemCase{"PowerLevelStopsAtOff",
                 {kD, kD, kD, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kR, kE},
                 {command_frame("SET_PL_OFF")}, 6, 1, R"(POWER LEVEL<    OFF>ACK )"},
        ItemCase{"PathWrapsBelowZero", {kD, kD, kD, kD, kD, kD, kD, kD, kD, kD, kL, kE},
                 {command_frame("PATH_MH_SH")}, 4, 26, R"(PATH CONT  <   MHSH>ACK )"},
        ItemCase{"TxDataOpensThePaGate", {kD, kD, kD, kD, kR, kR, kR, kE},
                 {command_frame("TX_DAT_NR"), command_frame("CONTRL_PA_GATE_ON")}, 7, 1,
                 R"(TX DATA    <  NRL R>ACK )"},
        ItemCase{"SingleRssi", {kD, kD, kD, kD, kD, kR, kE}, {command_frame("MEAS_RSSI")}, 8, 1,
                 R"(RSSI \(dBm\) < SING> {0,2}-?\d+\.\d)"},
        ItemCase{"ChecksumBeforeItemZero", {kU, kE}, {command_frame("GET_CHK_S_00")}, 10, 51,
                 R"(CHECKSUM   <R-MCP>[0-9A-F]{4}  )"},
        ItemCase{"TestModeEnds", {kU, kU, kU, kE}, {command_frame("TERM_TEST"), command_frame("NORM_MODE_ACK_7Q")},
                 8, 51, R"(TEST MODE  <   TERM>ACK )"}),
    [](const ::testing::TestParamInfo<ItemCase>& i) { return std::string(i.param.name); });

TEST_F(TestsetTest, ContinuousRssiRefreshesUntilAKeyWhichIsDropped) {
  build();
  ScreenAt after(clock_, screen_, at(20000));
  keys_.press(key::F(10));
  keys_.press({kD, kD, kD, kD, kD, kE});
  keys_.press(kD, 3000);  // ends the measurement and must not move to item 6
  keys_.at(at(30000), key::F(9));
  keys_.at(at(35000), key::F(1));
  run_mode();

  const auto sent = frames_after_power_up();
  EXPECT_GT(sent.size(), 10u);
  for (const Bytes& f : sent) EXPECT_EQ(f, command_frame("MEAS_RSSI"));
  ASSERT_TRUE(after.taken());
  EXPECT_TRUE(std::regex_match(after.text(8, 1, 24), std::regex(R"(RSSI \(dBm\) < CONT> {0,2}-?\d+\.\d)")))
      << after.text(8, 1, 24);
  EXPECT_EQ(after.shot().cell(1, 8).attr, 0x1F) << "RSSI is still the current item";
  EXPECT_EQ(after.shot().cell(1, 9).attr, 0x17);
  expect_unpowered_end();
}

// F9 during the continuous measurement ends it and switches the handset off
// as well; it is not dropped with the keys that merely end the measurement.
TEST_F(TestsetTest, F9EndsContinuousRssiAndPowersOff) {
  build();
  CallAt off(clock_, at(25000), [this] { EXPECT_FALSE(sim_->powered()) << "F9 not acted on"; });
  keys_.press(key::F(10));
  keys_.press({kD, kD, kD, kD, kD, kE});
  keys_.at(at(20000), key::F(9));
  keys_.at(at(30000), key::F(1));
  run_mode();

  EXPECT_TRUE(off.done());
  const auto sent = frames_after_power_up();
  EXPECT_GT(sent.size(), 10u);
  for (const Bytes& f : sent) EXPECT_EQ(f, command_frame("MEAS_RSSI"));
  expect_unpowered_end();
}

// F1 during the continuous measurement ends it and still asks for F9 (it is
// not dropped with the keys that merely end the measurement).
TEST_F(TestsetTest, F1EndsContinuousRssiAndAsksForPowerOff) {
  build();
  ScreenAt asked(clock_, screen_, at(21000));
  keys_.press(key::F(10));
  keys_.press({kD, kD, kD, kD, kD, kE});
  keys_.at(at(20000), key::F(1));
  keys_.at(at(25000), key::F(9));
  keys_.at(at(30000), key::F(1));
  run_mode();

  ASSERT_TRUE(asked.taken());
  EXPECT_NE(asked.pane().find("PLEASE POWER OFF !"), std::string::npos) << asked.pane();
  expect_unpowered_end();
}

struct SaveCase {
  const char* name;
  std::vector<uint16_t> keys;
  bool refused;
  bool saved;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class TrimSaveTest : public TestsetTest, public ::testing::WithParamInterface<SaveCase> {};

// A trim programming menu used since power-up makes F9 save the trim data,
// with a one-second tone, before switching off.
TEST_P(TrimSaveTest, PowerOffSavesOnlyAfterTrimProgramming) {
  const SaveCase& c = GetParam();
  if (c.refused) profile_.nak["SAVE_TRIM_DATA"] = 0x0A;
  build();
  ScreenAt box(clock_, screen_, at(31500));
  keys_.press(key::F(10));
  // A second apart: a trim view has read all its rows before its key comes.
  for (uint16_t k : c.keys) keys_.press(k, 1000);
  keys_.at(at(30000), key::F(9));
  keys_.at(at(33000), key::kSpace);  // for the result box, else dropped
  keys_.at(at(35000), key::F(1));
  run_mode();

  const std::vector<Bytes> sent = frames_after_power_up();
  const auto saves = std::count(sent.begin(), sent.end(), command_frame("SAVE_TRIM_DATA"));
  EXPECT_EQ(saves, c.saved ? 1 : 0);
  if (c.saved) {
    EXPECT_EQ(sent.back(), command_frame("SAVE_TRIM_DATA")) << "the save comes last";
  }
  ASSERT_EQ(speaker_.tones().size(), c.saved ? 2u : 1u);
  if (c.saved) {
    EXPECT_EQ(speaker_.tones()[1].hz, 1000);
    EXPECT_EQ(speaker_.tones()[1].length_ms, 1000);
  }
  if (c.refused) {
    EXPECT_EQ(box.text(12, 34, 47), " NACK receive ");
  }
  EXPECT_EQ(station_->zambro.ev_save, 0);
  expect_unpowered_end();
}

INSTANTIATE_TEST_SUITE_P(
    Menus, TrimSaveTest,
    ::testing::Values(SaveCase{"NoTrimMenu", {}, false, false},
                      SaveCase{"TrimValueLeftAtItsPrompt", {key::F(6), kE, kE, key::kEsc}, false, true},
                      SaveCase{"TrimValueProgrammed", {key::F(6), kE, kE, '7', kE, key::kEsc}, false, true},
                      SaveCase{"TrimGroupProgrammed", {key::ShiftF(6), kD, kE, key::kSpace}, false, true},
                      SaveCase{"TrimGroupBackedOutWithEsc", {key::ShiftF(6), kD, kE, key::kEsc}, false, false},
                      SaveCase{"EvLeftAtItsPrompt", {key::ShiftF(6), kU, kE, key::kSpace, key::kEsc}, false, true},
                      SaveCase{"SubMenuLeftWithEsc", {key::F(6), kE, key::kEsc}, false, false},
                      SaveCase{"TrimViewOnly", {key::F(7), kE, key::kSpace}, false, false}),
    [](const ::testing::TestParamInfo<SaveCase>& i) { return std::string(i.param.name); });

// F9 answers no wait of a service or trim screen: it ends the wait, closes
// what is open and powers off as at the grid, with the save when it is due. A
// key typed just before it still answers the wait it was meant for.
struct StopCase {
  const char* name;
  std::vector<uint16_t> keys;  // after the power-up, a second apart
  bool key_first;              // a Space 50 ms before F9 (both come within one look at the keys)
  bool saved;                  // F9 sends SAVE_TRIM_DATA
  const char* never_sent = nullptr;                   // a command that must not go out
  std::function<void(sim::Profile&)> fault = nullptr;  // set before the power-up
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class F9InsideTest : public TestsetTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(F9InsideTest, EndsTheWaitAndPowersOff) {
  const StopCase& c = GetParam();
  if (c.fault) c.fault(profile_);
  build();
  keys_.press(key::F(10));
  for (uint16_t k : c.keys) keys_.press(k, 1000);
  if (c.key_first) keys_.at(at(29950), key::kSpace);
  keys_.at(at(30000), key::F(9));
  CallAt off(clock_, at(33000), [this] { EXPECT_FALSE(sim_->powered()) << "F9 not acted on"; });
  keys_.at(at(36000), key::F(1));
  run_mode();

  EXPECT_TRUE(off.done());
  const std::vector<Bytes> sent = frames_after_power_up();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), command_frame("SAVE_TRIM_DATA")), c.saved ? 1 : 0);
  if (c.never_sent) {
    // The command's own bytes, whatever data it would carry.
    uint8_t prefix[300];
    const int n = prefix_bytes(gsm_hh[find_command(c.never_sent)].useri, prefix, sizeof prefix);
    for (const Bytes& f : sent)
      EXPECT_FALSE(f.size() >= static_cast<size_t>(n) && std::equal(prefix, prefix + n, f.begin())) << testing::hex(f);
  }
  EXPECT_EQ(station_->zambro.ev_save, 0);
  EXPECT_EQ(pane(), "|  PLEASE SET POWER ON [F10]|||");
  EXPECT_EQ(row(24), std::string(80, ' ')) << "no prompt left";
  EXPECT_EQ(station_->cons.ti_level, 0);
  expect_unpowered_end();
}

const std::vector<uint16_t> kProgramOneTrimValue = {key::F(6), kE, kE, '7', kE, key::kEsc};

std::vector<uint16_t> then(std::vector<uint16_t> a, std::initializer_list<uint16_t> b) {
  a.insert(a.end(), b);
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, F9InsideTest,
    ::testing::Values(
        StopCase{"TrimViewAfterProgramming", then(kProgramOneTrimValue, {key::F(7), kE}), true, true},
        StopCase{"TrimViewF9Alone", {key::F(7), kE}, false, false},
        StopCase{"TrimValuePrompt", {key::F(6), kE, kE}, false, true},
        StopCase{"TrimSubMenu", {key::F(6), kE}, false, false},
        StopCase{"TrimSubMenuAfterProgramming", then(kProgramOneTrimValue, {key::F(6), kE}), false, true},
        StopCase{"ServiceMenu", {key::F(4)}, false, false},
        StopCase{"MemoryViewWindow", {key::F(4), kD, kE}, true, false},
        StopCase{"AdcRepeatPrompt", {key::F(4), kE}, false, false, "TERM_TEST"},
        StopCase{"GaugingQuestion", {key::F(4), kU, kU, kU, kU, kE}, false, false, "ULPD_GAUGING_TST"},
        StopCase{"NackBox", {key::ShiftF(4), kD, kD, kD, kE, 'Y', kE}, true, false, nullptr,
                 [](sim::Profile& p) { p.nak["SET_ERR_ENA"] = 0x02; }},
        StopCase{"GroupKeyWait", {key::ShiftF(6), kD, kE}, false, false, "PRG_TD_MPL_G"},
        StopCase{"GroupKeyWaitAfterProgramming", then(kProgramOneTrimValue, {key::ShiftF(6), kD, kE}), false, true,
                 "PRG_TD_MPL_G"},
        StopCase{"VariantQuestion", {key::ShiftF(4), kD, kD, kD, kD, kE}, false, false, "PRG_MOBILE_VAR_7Q"}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// The ADC readings look at F9 between two readings: one taken while F9 came
// in is the last, and the handset is switched off.
TEST_F(TestsetTest, F9StopsTheAdcReadingsBetweenTwo) {
  build();
  keys_.press(key::F(10));
  CallAt slow(clock_, at(15000), [this] { sim_->profile().think_ms = 2000; });
  keys_.at(at(20000), key::F(4));
  keys_.at(at(20500), kE);
  keys_.at(at(21000), key::F(9));
  CallAt off(clock_, at(24000), [this] { EXPECT_FALSE(sim_->powered()) << "F9 not acted on"; });
  keys_.at(at(30000), key::F(1));
  run_mode();
  EXPECT_TRUE(off.done());
  const std::vector<Bytes> sent = frames_after_power_up();
  EXPECT_EQ(sent, std::vector<Bytes>{command_frame("GET_ADC", {0})});
  expect_unpowered_end();
}

// A save refused at F9 keeps the handset powered with the values it holds:
// the result box (any key closes it, F9 too), then the pane says so and the
// next F9 tries again; refused again, the handset is switched off and the
// loss is told.
struct RefusalCase {
  const char* name;
  uint16_t dismiss;     // closes the first result box
  bool refused_again;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedSaveTest : public TestsetTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedSaveTest, KeepsThePowerAndTriesAgain) {
  const RefusalCase& c = GetParam();
  profile_.nak["SAVE_TRIM_DATA"] = 0x0A;
  // Status reports go on while the handset stays powered: they must not run
  // into the pane line that says why.
  profile_.status_ms = 2000;
  enable_log();
  enable_records();
  build();
  station_->log.log_file_open();
  keys_.press(key::F(10));
  for (uint16_t k : kProgramOneTrimValue) keys_.press(k, 1000);
  keys_.at(at(30000), key::F(9));
  ScreenAt box(clock_, screen_, at(32000));
  keys_.at(at(33000), c.dismiss);
  bool powered = false;
  ScreenAt kept(clock_, screen_, at(34500));
  std::vector<std::unique_ptr<ScreenAt>> shots;  // the pane while it is kept powered
  for (int ms = 33000; ms < 36000; ms += 100) shots.push_back(std::make_unique<ScreenAt>(clock_, screen_, at(ms)));
  CallAt look(clock_, at(34500), [&] { powered = sim_->powered(); });
  CallAt mend(clock_, at(35000), [&] {
    if (!c.refused_again) sim_->profile().nak.erase("SAVE_TRIM_DATA");
  });
  keys_.at(at(36000), key::F(9));
  keys_.at(at(39000), key::kSpace);  // the second box, else dropped
  keys_.at(at(42000), key::F(1));
  run_mode();

  EXPECT_EQ(box.text(12, 34, 47), " NACK receive ");
  EXPECT_TRUE(powered) << "switched off after one refused save";
  // Shown whole on a line of its own, whatever report came after it.
  int whole = 0;
  for (const auto& shot : shots) {
    const std::string pane = shot->pane();
    const std::string told = "TRIM DATA NOT SAVED: F9 TRIES AGAIN";
    const size_t where = pane.find(told);
    if (where == std::string::npos) continue;
    const size_t end = where + told.size();
    EXPECT_TRUE(end == pane.size() || pane[end] == '|') << pane;
    ++whole;
  }
  EXPECT_GT(whole, 0);
  EXPECT_EQ(kept.text(24), std::string(80, ' '));
  const std::vector<Bytes> sent = frames_after_power_up();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), command_frame("SAVE_TRIM_DATA")), 2);
  EXPECT_EQ(sent.back(), command_frame("SAVE_TRIM_DATA"));
  const bool lost_told = pane().find("TRIM DATA LOST") != std::string::npos;
  EXPECT_EQ(lost_told, c.refused_again) << pane();
  EXPECT_EQ(log_text().find("UNSAVED TRIM DATA LOST") != std::string::npos, c.refused_again);
  // The session record: both saves with their results, and how it ended.
  std::vector<std::string> saves;
  std::string how;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "records")) {
    for (const nlohmann::json& ev : testing::record_events(e.path())) {
      if (ev["event"] == "save") saves.push_back(ev["result"].get<std::string>());
      if (ev["event"] == "end") how = ev["how"].get<std::string>();
    }
  }
  EXPECT_EQ(saves, (std::vector<std::string>{"nak", c.refused_again ? "nak" : "ack"}));
  EXPECT_EQ(how.find("trim data not saved") != std::string::npos, c.refused_again) << how;
  EXPECT_EQ(station_->zambro.ev_save, 0);
  expect_unpowered_end();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedSaveTest,
    ::testing::Values(RefusalCase{"SpaceThenSaved", key::kSpace, false},
                      RefusalCase{"F9ClosesTheBoxThenSaved", key::F(9), false},
                      RefusalCase{"RefusedTwice", key::kSpace, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

struct MenuCase {
  const char* name;
  std::vector<uint16_t> keys;
  int x, y, dx, dy;
  const char* first_row;
  const char* last_row;
  int rows;
  const char* title = nullptr;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class ServiceMenuTest : public TestsetTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ServiceMenuTest, OpensItsBoxWithItsRows) {
  const MenuCase& c = GetParam();
  build();
  ScreenAt open(clock_, screen_, at(20000));
  keys_.press(key::F(10));
  for (uint16_t k : c.keys) keys_.press(k);
  keys_.at(at(25000), key::kEsc);
  keys_.at(at(30000), key::F(9));
  keys_.at(at(35000), key::F(1));
  run_mode();

  ASSERT_TRUE(open.taken());
  const Screen& s = open.shot();
  EXPECT_EQ(s.cell(c.x, c.y).ch, 0xC9);
  EXPECT_EQ(s.cell(c.x + c.dx - 1, c.y + c.dy - 1).ch, 0xBC);
  const int inner = c.dx - 2;
  auto padded = [inner](const char* t) { return std::string(t) + std::string(inner - std::strlen(t), ' '); };
  EXPECT_EQ(s.text(c.y + 1, c.x + 1, c.x + inner), padded(c.first_row));
  EXPECT_EQ(s.cell(c.x + 1, c.y + 1).attr, 0x70) << "first row highlighted";
  EXPECT_EQ(s.text(c.y + c.rows, c.x + 1, c.x + inner), padded(c.last_row));
  if (c.title) {
    EXPECT_EQ(s.text(c.y, 63, 62 + static_cast<int>(std::strlen(c.title))), c.title);
  }
  // Leaving with Esc runs nothing and closes the box.
  EXPECT_TRUE(frames_after_power_up().empty());
  EXPECT_EQ(station_->zambro.ev_save, 0);
  expect_unpowered_end();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ServiceMenuTest,
    ::testing::Values(
        MenuCase{"MemoryView", {key::F(4)}, 35, 2, 35, 20, " VIEW                ADC LINES",
                 "               TRANLATION DATA", 18},
        MenuCase{"CustomView", {key::F(5)}, 35, 2, 35, 8, " GET                HKD STATUS",
                 "           MULTI MEDIA PACK ID", 6},
        MenuCase{"TrimProgramming", {key::F(6)}, 41, 12, 24, 12, " PROG TRIM PL Mch GSM",
                 "      TRIM Other     ", 10},
        MenuCase{"TrimSubMenuWithTitle", {key::F(6), kE}, 55, 3, 22, 17, " PL5  GAIN GSM", " PL19 GAIN GSM", 15,
                 " M ch "},
        MenuCase{"TrimRssiSubMenu", {key::F(6), kU, kU, kE}, 55, 3, 22, 13, " RSSI Lch  GSM   ",
                 " RSSI Comp DCS   ", 10},
        MenuCase{"TrimView", {key::F(7)}, 41, 18, 23, 8, " VIEW TRIM PL Mch", "      TRIM Other ", 6},
        MenuCase{"MemoryProgramming", {key::ShiftF(4)}, 35, 2, 35, 13, " PROG             MEMORY ERASE",
                 "                  USER DEF KEY", 11},
        MenuCase{"CustomProgramming", {key::ShiftF(5)}, 35, 2, 35, 11, " PROG               HKD SOURCE",
                 "              MULTI MEDIA DATA", 9},
        MenuCase{"GroupProgramming", {key::ShiftF(6)}, 41, 11, 25, 13, " PROG GROUP PL Ach GSM",
                 "      GROUP PL I/P DCS", 11}),
    [](const ::testing::TestParamInfo<MenuCase>& i) { return std::string(i.param.name); });

// Unpowered, only F1 (with or without Shift or Ctrl), F9 and F10 act: Esc,
// the menu keys and the grid keys change nothing and send nothing.
class UnpoweredKeysTest : public TestsetTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(UnpoweredKeysTest, OnlyTheEndKeyActs) {
  build();
  ScreenAt before(clock_, screen_, at(1000));
  keys_.press(key::kEsc, 1500);
  for (uint16_t k : {key::F(4), key::F(5), key::F(6), key::F(7), key::ShiftF(4), key::ShiftF(5), key::ShiftF(6),
                     key::kTab, kD, kU, kR, static_cast<uint16_t>('7'), kE, key::F(9), key::kEsc}) {
    keys_.press(k);
  }
  keys_.at(at(10000), GetParam());
  run_mode();

  EXPECT_EQ(clock_.now_ms(), at(10000)) << "only the end key ended the mode";
  EXPECT_TRUE(sim_->frames_received().empty());
  ASSERT_TRUE(before.taken());
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(row(r), before.text(r)) << "row " << r;
  expect_unpowered_end();
}

INSTANTIATE_TEST_SUITE_P(EndKeys, UnpoweredKeysTest, ::testing::Values(key::F(1), key::ShiftF(1), key::CtrlF(1)));

TEST_F(TestsetTest, EndKeyWhilePoweredAsksForPowerOff) {
  build();
  ScreenAt asked(clock_, screen_, at(20000));
  // A second F10 while powered does not power up again.
  keys_.press({key::F(10), key::F(10), key::F(1)});
  keys_.at(at(30000), key::F(9));
  keys_.at(at(35000), key::F(1));
  run_mode();
  ASSERT_TRUE(asked.taken());
  EXPECT_NE(asked.pane(false).find(" PLEASE POWER OFF ! "), std::string::npos) << asked.pane();
  EXPECT_EQ(asked.shot().cell(1, 19).attr, 0x1F) << "still powered";
  EXPECT_TRUE(frames_after_power_up().empty());
  EXPECT_EQ(clock_.now_ms(), at(35000));
  expect_unpowered_end();
}

}  // namespace
}  // namespace kr7q

namespace kr7q {
namespace {

// The simulated adapter with random bytes on the line at about line rate from
// a moment on (no frame of channel 0x80 can form from them), mixed into what
// the handset sends. With an end given, the noise stops there with the start
// of a long frame that never ends.
class NoisyLine : public SerialDevices, public TimedSource {
 public:
  NoisyLine(Clock& clock, SerialDevices& inner, int64_t from_ms, int64_t until_ms = kNever)
      : clock_(clock), inner_(inner), from_(from_ms), until_(until_ms) {
    clock_.add_source(this);
  }
  ~NoisyLine() override { clock_.remove_source(this); }

  std::unique_ptr<SerialPort> open(int comno, const SerialNote& note) override {
    auto port = inner_.open(comno, note);
    if (!port) return nullptr;
    return std::make_unique<Port>(*this, std::move(port));
  }
  // One wake-up a millisecond while noise flows, as bytes would wake the poll.
  int64_t next_due_ms() const override {
    const int64_t now = clock_.now_ms();
    if (now < from_) return from_;
    return now < until_ ? now + 1 : kNever;
  }
  void run_due(int64_t) override {}

 private:
  static constexpr int kBytesPerMs = 5;  // 57600 baud, 11 bits a byte
  static constexpr uint8_t kCutFrame[5] = {0x00, 0x80, 0xFF, 0x20, 0x07};
  class Port : public SerialPort {
   public:
    Port(NoisyLine& line, std::unique_ptr<SerialPort> inner) : line_(line), inner_(std::move(inner)) {}
    bool set_dtr(bool high) override { return inner_->set_dtr(high); }
    bool set_rts(bool high) override { return inner_->set_rts(high); }
    void write_byte(uint8_t b) override { inner_->write_byte(b); }
    void drain() override { inner_->drain(); }
    int bytes_waiting() override { return noise_waiting() + inner_->bytes_waiting(); }
    int read_byte() override {
      if (noise_waiting() == 0) return inner_->read_byte();
      const int64_t random = random_bytes();
      if (taken_ >= random) return kCutFrame[taken_++ - random];
      ++taken_;
      x_ = x_ * 1103515245u + 12345u;
      const uint8_t b = static_cast<uint8_t>(x_ >> 16);
      return b == 0x80 ? 0x81 : b;
    }
    int close() override { return inner_->close(); }

   private:
    int64_t random_bytes() const {
      const int64_t now = std::min(line_.clock_.now_ms(), line_.until_);
      return now < line_.from_ ? 0 : (now - line_.from_) * kBytesPerMs;
    }
    int noise_waiting() const {
      const int64_t tail = line_.clock_.now_ms() >= line_.until_ ? sizeof kCutFrame : 0;
      return static_cast<int>(random_bytes() + tail - taken_);
    }
    NoisyLine& line_;
    std::unique_ptr<SerialPort> inner_;
    int64_t taken_ = 0;
    uint32_t x_ = 99;
  };

  Clock& clock_;
  SerialDevices& inner_;
  int64_t from_;
  int64_t until_;
};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// With random bytes on the line at line rate, F9 is read within a fraction of
// a second and powers the handset off.
TEST_F(TestsetTest, LineNoiseDoesNotHoldOffF9) {
  sim_ = std::make_unique<sim::SimDevices>(clock_, profile_);
  NoisyLine noisy(clock_, *sim_, at(15000));
  platform_ = std::make_unique<Platform>(
      Platform{screen_, keys_, clock_, speaker_, env_, noisy, nullptr, dir_.string()});
  station_ = std::make_unique<Station>(*platform_);
  CallAt off(clock_, at(20000) + 2000, [this] { EXPECT_FALSE(sim_->powered()) << "F9 not acted on"; });
  // The clock on screen goes on meanwhile.
  ScreenAt noisy1(clock_, screen_, at(17000)), noisy2(clock_, screen_, at(19000));
  keys_.press(key::F(10));
  keys_.at(at(20000), key::F(9));
  keys_.at(at(30000), key::F(1));
  run_mode();
  EXPECT_TRUE(off.done());
  ASSERT_TRUE(noisy1.taken() && noisy2.taken());
  EXPECT_NE(noisy1.text(1, 62, 80), noisy2.text(1, 62, 80));
  EXPECT_EQ(station_->unit.power_mode, 0);
  EXPECT_FALSE(sim_->port_open());
}

// Noise that stops in the middle of a frame: F1 and F9 still act within
// half a second (the frame begun is given up).
class CutFrameTest : public TestsetTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(CutFrameTest, UrgentKeyActsWithinHalfASecond) {
  const uint16_t urgent = GetParam();
  sim_ = std::make_unique<sim::SimDevices>(clock_, profile_);
  NoisyLine noisy(clock_, *sim_, at(15000), at(19000));
  platform_ = std::make_unique<Platform>(
      Platform{screen_, keys_, clock_, speaker_, env_, noisy, nullptr, dir_.string()});
  station_ = std::make_unique<Station>(*platform_);
  bool acted = false;
  CallAt look(clock_, at(20500), [&] {
    acted = urgent == key::F(9) ? !sim_->powered() : pane().find("PLEASE POWER OFF !") != std::string::npos;
  });
  keys_.press(key::F(10));
  keys_.at(at(20000), urgent);
  keys_.at(at(25000), key::F(9));
  keys_.at(at(30000), key::F(1));
  run_mode();
  EXPECT_TRUE(acted);
  EXPECT_FALSE(sim_->port_open());
}

INSTANTIATE_TEST_SUITE_P(Keys, CutFrameTest, ::testing::Values(key::F(1), key::F(9)),
                         [](const auto& info) { return info.param == key::F(1) ? "F1" : "F9"; });

struct TypedAheadCase {
  const char* name;
  bool silent;                            // the handset never answers: a 13 s power-up
  std::vector<std::pair<int64_t, uint16_t>> keys;  // (ms, key) from the start
  int opens;                              // power-ups the log shows
  bool powered_at_end;                    // at 60 s
};

void PrintTo(const TypedAheadCase& c, std::ostream* os) { *os << c.name; }

class TypedAheadTest : public TestsetTest, public ::testing::WithParamInterface<TypedAheadCase> {};

// Keys typed while the handset is switched on or off are dropped: a second
// F10 does not power up again. F9 typed during the power-up is not dropped: it
// stops the power-up (and the handset stays off).
TEST_P(TypedAheadTest, KeysTypedWhileThePowerSwitchesAreDropped) {
  const TypedAheadCase& c = GetParam();
  if (c.silent) profile_.startup = sim::Startup::kSilent;
  enable_log();
  build();
  station_->log.log_file_open();
  for (const auto& [ms, k] : c.keys) keys_.at(at(ms), k);
  bool powered = false;
  CallAt look(clock_, at(60000), [&] { powered = sim_->powered(); });
  keys_.at(at(70000), key::F(9));
  keys_.at(at(75000), key::F(1));
  run_mode();
  EXPECT_EQ(count_of(log_text(), "<< SFA:OPEN >>"), c.opens);
  EXPECT_EQ(powered, c.powered_at_end);
  expect_unpowered_end();
}

INSTANTIATE_TEST_SUITE_P(
    Power, TypedAheadTest,
    ::testing::Values(
        TypedAheadCase{"ThreeF10sToASilentHandset", true, {{0, key::F(10)}, {300, key::F(10)}, {600, key::F(10)}}, 1, false},
        TypedAheadCase{"F9DuringThePowerUp", false, {{0, key::F(10)}, {400, key::F(9)}}, 1, false},
        TypedAheadCase{"F10DuringThePowerOff", false,
                       {{0, key::F(10)}, {20000, key::F(9)}, {20300, key::F(10)}}, 1, false},
        // The prompt to power on shows once the handset is off (a second after
        // F9); a key pressed on reading it counts.
        TypedAheadCase{"F10OnReadingThePrompt", false,
                       {{0, key::F(10)}, {20000, key::F(9)}, {21050, key::F(10)}}, 2, true},
        TypedAheadCase{"F10AfterThePowerOff", false,
                       {{0, key::F(10)}, {20000, key::F(9)}, {25000, key::F(10)}}, 2, true}),
    [](const ::testing::TestParamInfo<TypedAheadCase>& i) { return std::string(i.param.name); });

// Looks at the pane every millisecond of the test clock and, the first time
// `text` is there, types `key` at that very moment: a technician who presses
// a key as soon as the screen shows that the handset is up.
class KeyOnText : public TimedSource {
 public:
  KeyOnText(FakeClock& clock, FakeKeyboard& keys, const Screen& screen, std::string text, uint16_t key)
      : clock_(clock), keys_(keys), screen_(screen), text_(std::move(text)), key_(key) {
    clock_.add_source(this);
  }
  ~KeyOnText() override { clock_.remove_source(this); }
  int64_t next_due_ms() const override { return typed_at_ >= 0 ? kNever : next_; }
  void run_due(int64_t now_ms) override {
    if (typed_at_ >= 0 || now_ms < next_) return;
    next_ = now_ms + 1;
    if (testing::pane_text(screen_).find(text_) == std::string::npos) return;
    typed_at_ = now_ms;
    keys_.at(now_ms, key_);
  }
  int64_t typed_at() const { return typed_at_; }

 private:
  FakeClock& clock_;
  FakeKeyboard& keys_;
  const Screen& screen_;
  std::string text_;
  uint16_t key_;
  int64_t next_ = 0;
  int64_t typed_at_ = -1;
};

// A key typed the moment " MOBILE BOOT OK " shows is acted on: the keys typed
// during the power-up are dropped before the message is drawn, not after.
TEST_F(TestsetTest, AKeyTypedAsBootOkShowsIsKept) {
  build();
  keys_.press(key::F(10));
  KeyOnText tab(clock_, keys_, screen_, "MOBILE BOOT OK", key::kTab);
  int current = -1;
  CallAt look(clock_, at(20000), [&] { current = station_->zambro.k_no; });
  keys_.at(at(30000), key::F(9));
  keys_.at(at(35000), key::F(1));
  run_mode();
  ASSERT_GE(tab.typed_at(), 0) << "the power-up never showed MOBILE BOOT OK";
  EXPECT_EQ(current, 1) << "the Tab typed at MOBILE BOOT OK was dropped";
  expect_unpowered_end();
}

struct ExitCase {
  const char* name;
  std::function<void()> end;   // thrown from inside a wait while powered, at 30 s
  std::vector<uint16_t> keys;  // after the power-up
  bool saved;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitWhilePoweredTest : public TestsetTest, public ::testing::WithParamInterface<ExitCase> {};

// A signal, Ctrl-C or a fatal error while powered goes through the F9
// power-off: programmed trim data are saved, with the tone, before the end,
// also when it comes while a trim routine waits at its prompt.
TEST_P(ExitWhilePoweredTest, SwitchesOffThroughTheF9PowerOff) {
  const ExitCase& c = GetParam();
  build();
  keys_.press(key::F(10));
  for (uint16_t k : c.keys) keys_.press(k);
  CallAt signal(clock_, at(30000), c.end);
  keys_.at(at(40000), key::F(1));  // never read: the mode has ended
  EXPECT_ANY_THROW(run_mode());

  const auto after = frames_after_power_up();
  ASSERT_FALSE(c.saved && after.empty());
  EXPECT_EQ(after.empty() ? Bytes{} : after.back(), c.saved ? command_frame("SAVE_TRIM_DATA") : Bytes{});
  ASSERT_EQ(speaker_.tones().size(), c.saved ? 2u : 1u);
  if (c.saved) {
    EXPECT_EQ(speaker_.tones()[1].hz, 1000);
  }
  EXPECT_EQ(station_->zambro.ev_save, 0);
  EXPECT_EQ(station_->unit.power_mode, 0);
  EXPECT_FALSE(sim_->powered());
  EXPECT_FALSE(sim_->port_open());
}

const auto kSigterm = [] { throw ExitRequest(128 + SIGTERM, "terminated (SIGTERM)"); };

INSTANTIATE_TEST_SUITE_P(
    Ends, ExitWhilePoweredTest,
    ::testing::Values(
        ExitCase{"SigtermAfterTrimProgramming", kSigterm, {key::F(6), kE, kE, '7', kE, key::kEsc}, true},
        ExitCase{"SigtermAtATrimPrompt", kSigterm, {key::F(6), kE, kE}, true},
        ExitCase{"CtrlCWithoutTrimData", [] { throw ExitRequest(128 + SIGINT, "interrupted (SIGINT)"); }, {}, false},
        ExitCase{"FatalErrorAfterTrimProgramming", [] { throw std::runtime_error("disk full"); },
                 {key::ShiftF(6), kD, kE, key::kSpace}, true}),
    [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kr7q
