// The keypad emulation modes, end to end on the simulated handset: what the
// operator sees, what goes out on the wire, and how the mode ends.
#include "keypad/zambro_k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/key_queue.h"
#include "support/call_at.h"
#include "support/fake_serial.h"
#include "support/pane.h"
#include "support/station_fixture.h"

namespace kr7q {
namespace {

using Frame = std::vector<uint8_t>;
using Frames = std::vector<Frame>;

const Frame kNormModeAck = {0x00, 0x80, 0x01, 0x52};

class KeypadTest : public testing::StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    build();
  }

  // Runs the mode with the keys already scripted; it must return by itself.
  void run_mode(int mode) { station_->zambro_k.zambro_k(mode); }

  // Runs the mode with a script that ends in Ctrl-F9, which leaves the screen
  // as it was at that moment.
  void run_to_exit(int mode) {
    keys_.press(key::CtrlF(9));
    try {
      station_->zambro_k.zambro_k(mode);
      FAIL() << "the mode returned instead of ending the program";
    } catch (const ExitRequest& e) {
      EXPECT_EQ(e.status(), 0);
    }
  }

  const Frames& frames() const { return sim_->frames_received(); }

  // Index of the pane row holding text, or -1.
  int pane_row(const std::string& text) const {
    const auto rows = testing::pane_rows(screen_, false);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

  void power_cycle(int mode, const Frames& wire) {
    keys_.press({key::F(10), key::F(9), key::F(1)});
    run_mode(mode);

    EXPECT_EQ(frames(), wire);
    EXPECT_FALSE(sim_->powered());
    EXPECT_FALSE(sim_->port_open());
    EXPECT_EQ(station_->unit.power_mode, 0);
    // The boot-OK beep: 2500 Hz for 99 ms.
    ASSERT_EQ(speaker_.tones().size(), 1u);
    EXPECT_EQ(speaker_.tones()[0].hz, 2500);
    EXPECT_EQ(speaker_.tones()[0].length_ms, 99);
    EXPECT_GE(pane_row("PLEASE SET POWER ON [F10]"), 0);
  }

  void exit_from_mode(bool power_on) {
    keys_.press({key::kDown, key::kEnter});
    if (power_on) keys_.press(key::F(10));
    keys_.press(key::CtrlF(9));
    // A key long after: the menu would wait for it if it came back.
    keys_.press(key::kEsc, 600'000);

    EXPECT_EQ(station_->run(), 0);
    EXPECT_FALSE(sim_->powered());
    EXPECT_FALSE(sim_->port_open());
    EXPECT_EQ(keys_.pending(), 1u) << "the mode menu was shown again";
  }

  static Frame key_frame(uint8_t code) { return {0x00, 0x02, 0x01, code}; }

  // Screen cell of a keypad position on the drawing.
  static int key_col(int pos) { return 51 + 4 * (pos % 3); }
  static int key_row(int pos) { return 2 + 2 * (pos / 3); }
};

constexpr const char* kKeyChars = "P  LURBDKSCE123456789*0#";

TEST_F(KeypadTest, EntryScreenShowsBannerKeypadPanelAndPrompt) {
  keys_.press(key::F(1));
  run_mode(8);

  const std::string banner = "<<<  Kestralon KR7Q ZAMBRO  Ver.:  1.00  >>> ";
  EXPECT_EQ(row(1, 1, static_cast<int>(banner.size())), banner);
  EXPECT_EQ(attr(1, 1), 0x1F);
  EXPECT_EQ(row(1, 62, 80), "2026/12/22 10:00:00");

  EXPECT_EQ(row(3, 4, 20), "[ NORM SIM MODE ]");
  EXPECT_EQ(row(5, 6, 29), "LCD STATUS      RCV DATA");
  for (int r = 6; r <= 16; ++r) {
    EXPECT_EQ(screen_.cell(3, r).ch, 0xB3) << "row " << r;
    EXPECT_EQ(screen_.cell(35, r).ch, 0xB3) << "row " << r;
  }
  for (int r = 3; r <= 17; ++r) EXPECT_EQ(screen_.cell(75, r).ch, 0xBA) << "row " << r;
  // The keypad's empty last line leaves the double rule of row 18 whole.
  EXPECT_EQ(row(18), std::string(80, '\xCD'));
  EXPECT_EQ(attr(1, 18), 0x1F);

  // Keypad frame: corners, joints, and every key character in its cell.
  struct BoxCell {
    int col, row;
    uint8_t ch;
  };
  const BoxCell box[] = {
      {49, 1, 0xDA},  {61, 1, 0xBF},  {49, 17, 0xC0}, {61, 17, 0xD9}, {53, 1, 0xC2},
      {57, 17, 0xC1}, {49, 3, 0xC3},  {53, 3, 0xC5},  {61, 15, 0xB4}, {50, 1, 0xC4},
      {49, 2, 0xB3},  {61, 16, 0xB3}, {52, 16, ' '},
  };
  for (const auto& b : box)
    EXPECT_EQ(screen_.cell(b.col, b.row).ch, b.ch) << "column " << b.col << ", row " << b.row;
  for (int pos = 0; pos < 24; ++pos) {
    EXPECT_EQ(screen_.cell(key_col(pos), key_row(pos)).ch, static_cast<uint8_t>(kKeyChars[pos]))
        << "position " << pos;
    EXPECT_EQ(attr(key_col(pos), key_row(pos)), 0x17) << "position " << pos;
  }

  // Function-key bar: only F1, F9 and F10.
  EXPECT_EQ(row(25, 1, 7), "1:END  ");
  EXPECT_EQ(row(25, 65, 71), "9:P OFF");
  EXPECT_EQ(row(25, 73, 79), "0:P ON ");
  EXPECT_EQ(row(25, 9, 15), "       ");

  EXPECT_GE(pane_row("PLEASE SET POWER ON [F10]"), 0);
  EXPECT_TRUE(frames().empty());
}

TEST_F(KeypadTest, IdleLoopSleepsToTheNextSecondAndKeepsTheClockCurrent) {
  keys_.at(FakeClock::kStartMs + 10'500, key::F(1));
  run_mode(8);
  EXPECT_EQ(row(1, 62, 80), "2026/12/22 10:00:10");
  // About one wait per second of idling, not a spin.
  EXPECT_LE(clock_.waits(), 15);
}

TEST_F(KeypadTest, SoftSimModeIsNamedOnTheModeLine) {
  keys_.press(key::F(1));
  run_mode(9);
  EXPECT_EQ(row(3, 4, 20), "[ SOFT SIM MODE ]");
}

// Power on with F10, off with F9, leave with F1: the wire carries exactly the
// mode's handshake, and the handset ends unpowered with the port closed.
TEST_F(KeypadTest, NormalModePowerOnAnswersTheStartUpFrameOnly) {
  power_cycle(8, {kNormModeAck});
}

TEST_F(KeypadTest, SoftSimModePowerOnEnablesTheDummySimFirst) {
  power_cycle(9, {{0x00, 0x80, 0x01, 0x5C},
                  {0x00, 0x80, 0x02, 0xB2, 0x01},
                  {0x00, 0x80, 0x01, 0x23},
                  kNormModeAck});
}

TEST_F(KeypadTest, SuccessfulPowerOnReportsBootOk) {
  keys_.press(key::F(10));
  run_to_exit(8);
  EXPECT_GE(pane_row(" MOBILE BOOT OK "), 0);
  EXPECT_EQ(pane_row("MOBILE BOOT NG!"), -1);
  EXPECT_EQ(pane_row("PLEASE SET POWER ON"), -1);
}

TEST_F(KeypadTest, TypingFivePressesAndReleasesItAndLightsItUp) {
  keys_.press(key::F(10)).type("5");
  run_to_exit(8);

  EXPECT_EQ(frames(), (Frames{kNormModeAck, key_frame(0x25), key_frame(0x65)}));
  EXPECT_EQ(screen_.cell(55, 12).ch, '5');
  EXPECT_EQ(attr(55, 12), 0x1F);
  EXPECT_EQ(attr(51, 12), 0x17);  // its neighbour, the 4, stays dim
}

TEST_F(KeypadTest, EveryKeyCharacterPressesItsPositionInEitherCase) {
  struct Case {
    char typed;
    int pos;
    uint8_t press;  // the release code is press + 0x40
  };
  const Case cases[] = {
      {'p', 0, 0x3A},  {'L', 3, 0x30},  {'u', 4, 0x31},  {'R', 5, 0x33},  {'b', 6, 0x37},
      {'D', 7, 0x32},  {'k', 8, 0x38},  {'s', 9, 0x34},  {'C', 10, 0x35}, {'e', 11, 0x36},
      {'1', 12, 0x21}, {'2', 13, 0x22}, {'3', 14, 0x23}, {'4', 15, 0x24}, {'6', 17, 0x26},
      {'7', 18, 0x27}, {'8', 19, 0x28}, {'9', 20, 0x29}, {'*', 21, 0x2B}, {'0', 22, 0x2A},
      {'#', 23, 0x2C},
  };
  std::string typed;
  Frames wire = {kNormModeAck};
  for (const auto& c : cases) {
    typed += c.typed;
    wire.push_back(key_frame(c.press));
    wire.push_back(key_frame(static_cast<uint8_t>(c.press + 0x40)));
  }
  keys_.press(key::F(10)).type(typed.c_str());
  run_to_exit(8);

  EXPECT_EQ(frames(), wire);
  // Highlights accumulate while the handset is on.
  for (const auto& c : cases)
    EXPECT_EQ(attr(key_col(c.pos), key_row(c.pos)), 0x1F) << "key " << c.typed;
  EXPECT_EQ(attr(key_col(16), key_row(16)), 0x17);  // the 5 was never typed
}

TEST_F(KeypadTest, CharactersAndKeysWithoutAPositionPressNothing) {
  keys_.press(key::F(10)).type("QTVWXYJqtvwxyj!a+");
  keys_.press({key::kUp, key::kEnter, key::kEsc, key::F(5), key::AltF(1)});
  run_to_exit(8);

  EXPECT_EQ(frames(), Frames{kNormModeAck});
  EXPECT_EQ(row(4, 4, 15), std::string(12, ' '));
  for (int pos = 0; pos < 24; ++pos)
    EXPECT_EQ(attr(key_col(pos), key_row(pos)), 0x17) << "position " << pos;
}

TEST_F(KeypadTest, KeysTypedWhileOffAreIgnored) {
  keys_.type("5*#kS ").press(key::F(9)).press(key::F(1));
  run_mode(8);

  EXPECT_TRUE(frames().empty());
  EXPECT_FALSE(sim_->powered());
  EXPECT_EQ(attr(55, 12), 0x17);
  EXPECT_EQ(row(4, 4, 15), std::string(12, ' '));
}

// The space bar matches the blank positions, which have no key to send.
TEST_F(KeypadTest, SpaceBarShowsKeyTxErrorInReverseVideo) {
  keys_.press(key::F(10)).type(" ");
  run_to_exit(8);
  EXPECT_EQ(row(4, 4, 15), "KEY TX ERROR");
  EXPECT_EQ(attr(4, 4), 0x70);
  EXPECT_EQ(attr(15, 4), 0x70);
  EXPECT_EQ(frames(), Frames{kNormModeAck});
  EXPECT_EQ(screen_.cell(55, 2).ch, ' ');
}

TEST_F(KeypadTest, NextSentKeyRemovesKeyTxError) {
  keys_.press(key::F(10)).type(" 1");
  run_to_exit(8);
  EXPECT_EQ(row(4, 4, 15), std::string(12, ' '));
  EXPECT_EQ(attr(4, 4), 0x17);
  EXPECT_EQ(frames(), (Frames{kNormModeAck, key_frame(0x21), key_frame(0x61)}));
}

TEST_F(KeypadTest, F1WhileOnOnlyWarnsAndOtherPowerKeysAreIgnored) {
  keys_.press({key::F(10), key::F(10), key::F(1), key::ShiftF(1)});
  run_to_exit(8);

  EXPECT_GE(pane_row(" PLEASE SET POWER OFF!"), 0);
  EXPECT_EQ(frames(), Frames{kNormModeAck});  // the second F10 did not power up again
  EXPECT_EQ(speaker_.tones().size(), 1u);
}

TEST_F(KeypadTest, PowerOffClearsTheHighlightsAndThenShiftF1Leaves) {
  keys_.press(key::F(10)).type("5#").press({key::F(9), key::ShiftF(1)});
  run_mode(8);

  EXPECT_EQ(attr(55, 12), 0x17);
  EXPECT_EQ(attr(59, 16), 0x17);
  EXPECT_EQ(screen_.cell(55, 12).ch, '5');
  EXPECT_FALSE(sim_->powered());
  EXPECT_EQ(station_->unit.power_mode, 0);
  EXPECT_EQ(keys_.pending(), 0u);
}

TEST_F(KeypadTest, SilentHandsetShowsTheReasonAndBootNgBelowIt) {
  profile_.startup = sim::Startup::kSilent;
  build();
  // Still off after the failure, so F1 leaves at once.
  keys_.press({key::F(10), key::F(1)});
  run_mode(8);

  const int reason = pane_row(" SFA RESPONSE FAIL ");
  ASSERT_GE(reason, 0);
  EXPECT_EQ(pane_row(" MOBILE BOOT NG! "), reason + 1);
  EXPECT_EQ(station_->unit.power_mode, 0);
  EXPECT_FALSE(sim_->powered());
  EXPECT_TRUE(speaker_.tones().empty());
}

// The status panel on the simulated handset: the states it reports as the
// operator dials, answers and hangs up.
TEST_F(KeypadTest, StatusPanelFollowsTheHandsetThroughACall) {
  profile_.status_ms = 0;  // reports only on a change: no calls coming in
  build();
  keys_.press(key::F(10)).type("12S").press(key::Char('E'), 500);
  run_to_exit(8);

  EXPECT_EQ(row(14, 4, 21), "Idle              ");
  EXPECT_EQ(row(15, 4, 21), "Conversation      ");
  EXPECT_EQ(row(16, 4, 21), "Idle              ");
  EXPECT_EQ(row(13, 4, 34), std::string(31, ' '));
}

TEST_F(KeypadTest, EveryPowerOnStartsTheStatusPanelAfresh) {
  profile_.status_ms = 0;
  build();
  // F2 does nothing here: it gives the second power-on time for its report.
  keys_.press(key::F(10)).press(key::F(9), 3000).press(key::F(10), 3000).press(key::F(2), 3000);
  run_to_exit(8);
  // The same state after a new power-on is a new line.
  EXPECT_EQ(row(15, 4, 21), "Idle              ");
  EXPECT_EQ(row(16, 4, 21), "Idle              ");
  EXPECT_EQ(row(14, 4, 34), std::string(31, ' '));
}

// A handset on the scripted line: it answers power-on with its start-up frame,
// and the test puts status reports on the line one second apart.
class KeypadPanelTest : public testing::StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    serial_ = std::make_unique<testing::FakeSerial>(clock_);
    platform_ = std::make_unique<Platform>(
        Platform{screen_, keys_, clock_, speaker_, env_, *serial_, nullptr, dir_.string()});
    station_ = std::make_unique<Station>(*platform_);
    serial_->on_line(testing::FakeSerial::Line::kRts, true, {0x00, 0x80, 0x01, 0x5A}, 300);
  }
  void TearDown() override {
    station_.reset();
    serial_.reset();
    StationFixture::TearDown();
  }

  // Frames on the line from 10 s after the start, one a second, then Ctrl-F9.
  void run_with_frames(const std::vector<testing::Bytes>& frames) {
    int64_t t = FakeClock::kStartMs + 10'000;
    for (const auto& f : frames) {
      serial_->send_at(t, f);
      t += 1000;
    }
    keys_.press(key::F(10));
    keys_.at(t + 1000, key::CtrlF(9));
    try {
      station_->zambro_k.zambro_k(8);
      FAIL() << "the mode returned instead of ending the program";
    } catch (const ExitRequest&) {
    }
  }

  static testing::Bytes report(uint8_t state, uint8_t value) {
    return {0x00, 0x80, 0x03, 0x20, state, value};
  }
  std::string panel_row(int r) const { return row(r, 4, 34); }

  std::unique_ptr<testing::FakeSerial> serial_;
};

TEST_F(KeypadPanelTest, KeepsTheLastElevenChangesNewestAtTheBottom) {
  // Twelve changes, with a repeat of state 3 that adds no line.
  std::vector<testing::Bytes> frames;
  for (uint8_t s = 0; s <= 11; ++s) {
    frames.push_back(report(s, static_cast<uint8_t>(0xA0 + s)));
    if (s == 3) frames.push_back(report(3, 0xEE));
  }
  run_with_frames(frames);

  const char* const names[] = {
      "No SIM present    ", "Enter PIN         ", "Enter PIN2        ", "Enter PUK         ",
      "Enter PUK2        ", "SIM blocked       ", "No service        ", "Idle              ",
      "Incoming          ", "Conversation      ", "Error mode        ", "Handset test mode ",
  };
  // State 0 has been pushed out; rows 6 to 16 hold states 1 to 11.
  for (int s = 1; s <= 11; ++s) {
    char want[40];
    std::snprintf(want, sizeof want, "%s%02X 00 00 00  ", names[s], 0xA0 + s);
    EXPECT_EQ(panel_row(5 + s), want) << "state " << s;
  }
  // The header and the panel's frame are untouched by the scrolling.
  EXPECT_EQ(row(5, 6, 29), "LCD STATUS      RCV DATA");
  for (int r = 6; r <= 16; ++r) {
    EXPECT_EQ(screen_.cell(3, r).ch, 0xB3) << "row " << r;
    EXPECT_EQ(screen_.cell(35, r).ch, 0xB3) << "row " << r;
  }
}

TEST_F(KeypadPanelTest, StatesWithoutATextStillShowALine) {
  // A longer frame first leaves its bytes behind the status report's six, and
  // the RCV DATA column shows bytes 5 to 8 as the report left them.
  run_with_frames({
      {0x00, 0x80, 0x06, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
      report(7, 0x05),
      report(12, 0x01),
      report(13, 0x02),
      report(14, 0x03),
      report(200, 0x04),
  });
  struct Want {
    int row;
    const char* text;
  };
  const Want want[] = {
      {12, "Idle              05 CC DD EE  "},
      {13, "Testset test mode 01 CC DD EE  "},
      {14, "                  02 CC DD EE  "},
      {15, "STATE 14          03 CC DD EE  "},
      {16, "STATE 200         04 CC DD EE  "},
  };
  for (const auto& w : want) EXPECT_EQ(panel_row(w.row), w.text) << "row " << w.row;
}

// A key typed while a status report is still coming in is taken in during
// that wait; it must be sent at once, not after the next second's sleep.
TEST_F(KeypadPanelTest, KeyTypedWhileAReportTricklesInIsSentAtOnce) {
  const int64_t t = FakeClock::kStartMs + 10'000;
  serial_->send_at(t, report(7, 0x2C), 20);
  keys_.press(key::F(10));
  keys_.at(t + 30, key::Char('5'));
  keys_.at(t + 3000, key::CtrlF(9));
  try {
    station_->zambro_k.zambro_k(8);
    FAIL() << "the mode returned instead of ending the program";
  } catch (const ExitRequest&) {
  }

  const testing::Bytes press = {0x00, 0x02, 0x01, 0x25};
  const auto& w = serial_->written();
  int64_t sent_at = -1;
  for (size_t i = 0; i + press.size() <= w.size(); ++i) {
    bool match = true;
    for (size_t j = 0; j < press.size(); ++j) match = match && w[i + j].value == press[j];
    if (match) sent_at = w[i + press.size() - 1].at_ms;
  }
  ASSERT_GE(sent_at, 0) << "KEY_M_5 never went out";
  EXPECT_LT(sent_at - (t + 30), 300) << "the key waited for the clock's next second";
  EXPECT_EQ(panel_row(16), "Idle              2C 00 00 00  ");
}

// A frame begun on the line and never finished (noise that stops, a handset
// that falls silent in the middle of a frame) keeps no urgent key waiting:
// F1, F9 and Ctrl-F9 act within half a second.
class KeypadCutFrameTest : public KeypadPanelTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(KeypadCutFrameTest, UrgentKeysActWithinHalfASecond) {
  const uint16_t urgent = GetParam();
  const int64_t t = FakeClock::kStartMs + 10'000;
  // A burst of noise, ending in the start of a 258-byte frame.
  testing::Bytes noise;
  uint32_t x = 7;
  for (int i = 0; i < 500; ++i) {
    x = x * 1103515245u + 12345u;
    const auto b = static_cast<uint8_t>(x >> 16);
    noise.push_back(b == 0x00 ? 0x01 : b);
  }
  for (uint8_t b : {0x00, 0x80, 0xFF, 0x20, 0x07}) noise.push_back(b);
  serial_->send_at(t, noise);
  keys_.press(key::F(10));
  keys_.at(t + 50, urgent);
  bool acted = false;
  testing::CallAt look(clock_, t + 550, [&] {
    acted = urgent == key::F(1) ? testing::pane_text(screen_).find("PLEASE SET POWER OFF!") != std::string::npos
                                : !serial_->dtr();
  });
  keys_.at(t + 5000, key::CtrlF(9));
  try {
    station_->zambro_k.zambro_k(8);
    FAIL() << "the mode returned instead of ending the program";
  } catch (const ExitRequest&) {
  }
  EXPECT_TRUE(acted);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeypadCutFrameTest, ::testing::Values(key::F(1), key::F(9), key::CtrlF(9)),
                         [](const auto& info) {
                           return info.param == key::F(1) ? std::string("F1")
                                  : info.param == key::F(9) ? std::string("F9")
                                                            : std::string("CtrlF9");
                         });

// Through the whole program: menu, NORMAL MODE, Ctrl-F9. The shut-down runs
// (handset off, port closed) and the program ends without the menu again.
TEST_F(KeypadTest, CtrlF9WhileOnEndsTheProgramWithTheHandsetSwitchedOff) {
  enable_log();
  build();
  exit_from_mode(true);
  EXPECT_EQ(frames(), Frames{kNormModeAck});
  // The trace shows the handset switched off before the end, and is closed.
  const std::string log = log_text();
  const size_t off = log.find("SFA:MAIN SUPPLY OFF"), end = log.find("STATION END : Ctrl-F9");
  ASSERT_NE(off, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(off, end);
  EXPECT_EQ(log.substr(end), "STATION END : Ctrl-F9\nLOG FILE CLOSE\n\n\n\n");
}

TEST_F(KeypadTest, CtrlF9WhileOffEndsTheProgram) {
  exit_from_mode(false);
  EXPECT_TRUE(frames().empty());
}

// A paste of a thousand characters while on: the keyboard buffer takes
// sixteen, the rest beep, and an F9 typed after it switches the handset off at
// once instead of minutes of key presses later.
TEST_F(KeypadTest, PasteThenF9SwitchesOffAtOnce) {
  const int64_t paste = FakeClock::kStartMs + 20'000;
  keys_.press(key::F(10));
  for (int i = 0; i < 1000; ++i) keys_.at(paste, '5');
  keys_.at(paste + 10, key::F(9));
  keys_.at(paste + 10'000, key::F(1));
  bool off_soon = false;
  testing::CallAt look(clock_, paste + 1500, [&] { off_soon = !sim_->powered(); });
  run_mode(8);
  EXPECT_TRUE(off_soon);
  EXPECT_LE(frames().size(), 1u + 2u) << "at most the key being sent when F9 came";
  EXPECT_EQ(keys_.dropped(), 1000 - static_cast<int>(KeyQueue::kCapacity));
}

// F10 typed again while a silent handset is being powered up (13 s) is not
// acted on afterwards: one power-up, not three.
TEST_F(KeypadTest, F10TypedDuringAPowerUpIsDropped) {
  profile_.startup = sim::Startup::kSilent;
  enable_log();
  build();
  station_->log.log_file_open();
  keys_.press(key::F(10));
  keys_.at(FakeClock::kStartMs + 300, key::F(10));
  keys_.at(FakeClock::kStartMs + 600, key::F(10));
  keys_.at(FakeClock::kStartMs + 60'000, key::F(1));
  run_mode(8);
  const std::string log = log_text();
  int opens = 0;
  for (size_t at = log.find("<< SFA:OPEN >>"); at != std::string::npos; at = log.find("<< SFA:OPEN >>", at + 1)) ++opens;
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(sim_->powered());
}

}  // namespace
}  // namespace kr7q
