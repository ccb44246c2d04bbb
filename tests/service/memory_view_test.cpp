// Memory view (F4) against exact replies on the scripted port: the window and
// lines each entry shows for a reply, the ADC and gauging dialogues, the
// language list, and failures shown in the result box with no window left.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "service_rig.h"

namespace kr7q::testing {
namespace {

class MemoryView : public ServiceRig {
 protected:
  void SetUp() override {
    open_link();
    unit_.print_ver();  // as the test-set mode shows it; every entry redraws it
  }
  // The handset answers `command` with `data` (every time).
  void answers(const Bytes& command, const Bytes& data) { devices_.reply_to(command, answer_frame(data), 5, -1); }
  // Runs entry `entry`, dismissing its window with a key; returns what the
  // operator saw when pressing it.
  Screen run(int entry, int64_t gap_ms = 100) {
    keys_.press(key::kSpace, gap_ms);
    memory_.exec_mem_view(entry);
    const Screen* s = shots_.showing(24, "HIT ANY KEY");
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
    return s ? *s : Screen{};
  }
};

struct Line {
  int col, row;
  const char* text;
};
struct ViewCase {
  const char* name;
  int entry;
  Bytes command;  // as the station sends it
  Bytes reply;    // answer data from byte 4
  int x, y, dx, dy;
  std::vector<Line> lines;
};
std::ostream& operator<<(std::ostream& os, const ViewCase& c) { return os << c.name; }

class MemoryViewCases : public MemoryView, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(MemoryViewCases, ShowsTheReplyInItsWindow) {
  const ViewCase& c = GetParam();
  answers(c.command, c.reply);
  const Screen before = screen_;
  const Screen shown = run(c.entry);
  EXPECT_TRUE(box_at(shown, c.x, c.y, c.dx, c.dy));
  for (const Line& l : c.lines)
    EXPECT_EQ(shown.text(l.row, l.col, l.col + static_cast<int>(std::strlen(l.text)) - 1), l.text) << l.row;
  ASSERT_FALSE(devices_.frames().empty());
  EXPECT_EQ(devices_.frames().back(), c.command);
  for (int r = c.y; r < c.y + c.dy; ++r) EXPECT_EQ(screen_.text(r), before.text(r)) << "window closed, row " << r;
}

const ViewCase kViews[] = {
    {"StatusPowerOff", 1, command_frame("STATUS"), {62, 0, 0xFF, 3, 1, 1, 0, 1, 1, 0}, 30, 11, 31, 11,
     {{32, 12, "CHANNEL     = 0062"}, {32, 13, "POWER LEVEL = OFF"}, {32, 14, "AGC LEVEL   = 3"},
      {32, 15, "AGC LNA     = ON "}, {32, 16, "HANDS FREE  = CONNECTED    "},
      {32, 17, "DATA ADAPT  = NOT CONNECTED"}, {32, 18, "HOOK COND   = CONNECTED    "},
      {32, 19, "IGNITION    = PRESENT    "}, {32, 20, "EXT POWER   = NOT PRESENT"}}},
    {"StatusPowerLevel5", 1, command_frame("STATUS"), {0x10, 0x02, 5, 0, 0, 0, 0, 0, 0, 0}, 30, 11, 31, 11,
     {{32, 12, "CHANNEL     = 0528"}, {32, 13, "POWER LEVEL = 5 "}, {32, 15, "AGC LNA     = OFF"}}},
    {"LockCode1234", 2, command_frame("GET_LOCK_CON"), {1, 1, 2, 3, 4}, 45, 20, 25, 4,
     {{47, 21, "LOCK = ENABLED "}, {47, 22, "CODE = 1234 "}}},
    {"LockDisabled", 2, command_frame("GET_LOCK_CON"), {2, 0, 0, 0, 0}, 45, 20, 25, 4, {{47, 21, "LOCK = DISABLED"}}},
    {"ErrFlag", 3, command_frame("GET_ERR"), {1}, 45, 20, 25, 3, {{47, 21, "FLAG = ENABLED "}}},
    {"ChipsetVersion", 5, command_frame("GET_DSP_VER"),
     {0x07, 0x51, 0x02, 0x10, 0x00, 0x00, 0x01, 0x03, 0x01, 0x04, 0x00, 0x02,
      0x20, 0x26, 0x00, 0x11, 0x0C, 0x54, 0x00, 0x03, 0xAB, 0xCD, 0x02, 0x07},
     30, 17, 38, 5,
     {{32, 18, "CHIPSET VERSION = 0751021000000103"}, {32, 19, "LAYER1 VERSION  = 0104000220260011"},
      {32, 20, "DSP VERSION     = 0C540003ABCD0207"}}},
    {"EepromLocked", 6, command_frame("GET_EEPROM"), {1}, 45, 20, 25, 3, {{47, 21, "STATE = LOCKED "}}},
    {"CallLimit", 7, command_frame("GET_CALL_LIMIT"), {7}, 45, 20, 25, 3, {{47, 21, "CALLS LEFT = 7 "}}},
    {"ProductTypeCutAtFive", 8, command_frame("GET_PROD_TYPE"), {'K', 'R', '7', 'Q', '-', 'B', '2', 0}, 45, 20, 25,
     3, {{47, 21, " AT = KR7Q-  "}}},
    {"ProductTypeShort", 8, command_frame("GET_PROD_TYPE"), {'A', 'B', 0, 'X', 'X'}, 45, 20, 25, 3,
     {{47, 21, " AT = AB     "}}},
    {"ConfigWithoutLeadingZeros", 9, command_frame("GET_CONFIG"), {0x0A, 0x00, 0x01, 0x1F, 0x02}, 45, 20, 25, 3,
     {{47, 21, "CONFIG = [A011F2] "}}},
    {"Clock1999", 10, command_frame("GET_CLOCK_TIME7Q"), {0x99, 0x92, 0x31, 0x23, 0x59, 0x59}, 45, 20, 21, 4,
     {{47, 21, "DATE = 1999/12/31"}, {47, 22, "TIME = 23:59:59"}}},
    {"Clock2024", 10, command_frame("GET_CLOCK_TIME7Q"), {0x24, 0x03, 0x15, 0x08, 0x05, 0x00}, 45, 20, 21, 4,
     {{47, 21, "DATE = 2024/03/15"}, {47, 22, "TIME = 08:05:00"}}},
    {"SimIdentity", 11, command_frame("GET_SIM_ID"),
     {'8', '9', '4', '9', '0', '2', '0', '0', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0}, 45,
     20, 29, 3, {{47, 21, "ID = 89490200001234567890"}}},
    {"UlpdDisabled", 12, command_frame("GET_ULPD_STATUS"), {0}, 45, 20, 25, 3, {{47, 21, "Status = disabled "}}},
    {"UlpdEnabled", 12, command_frame("GET_ULPD_STATUS"), {1}, 45, 20, 25, 3, {{47, 21, "Status = enabled "}}},
    {"UlpdUndefined", 12, command_frame("GET_ULPD_STATUS"), {9}, 45, 20, 27, 3,
     {{47, 21, "Status = error undefined"}}},
    {"WakeUpScheduled", 14, command_frame("ULPD_WAKE_TST", {0}), {1, '0', '3', '1', '2'}, 40, 17, 30, 5,
     {{45, 18, "Scheduled wake up "}, {45, 19, "Programed 3 "}, {45, 20, "Occured   12 "}}},
    // Counts that are no digits cannot be read: both stay 0. The first line
    // is longer than the window, which grows to hold it.
    {"WakeUpUnscheduled", 14, command_frame("ULPD_WAKE_TST", {0}), {0, 2, 5, 0, 0}, 40, 17, 40, 5,
     {{45, 18, "Un scheduled wake up 2 programed 5"}, {45, 19, "Programed 0 "}, {45, 20, "Occured   0 "}}},
    {"ChargeConstVoltage", 15, command_frame("GET_CHARGE_MODE"), {0}, 45, 20, 25, 3, {{47, 21, "CONST VOLTAGE  "}}},
    {"ChargeConstCurrent", 15, command_frame("GET_CHARGE_MODE"), {1}, 45, 20, 25, 3, {{47, 21, "CONST CURRENT  "}}},
    {"ChargeUndefined", 15, command_frame("GET_CHARGE_MODE"), {2}, 45, 20, 25, 3, {{47, 21, "UN-DEFINED  "}}},
    // The count byte says 1: the data byte of the dictionary entry is not sent.
    {"HardwareRevision", 16, {0x00, 0x80, 0x01, 0x85}, {'H', 'W', '0', '2', 0}, 45, 20, 25, 3,
     {{47, 21, "ID = HW02 "}}},
    {"TranslationData", 17, command_frame("GET_TRAN_DATA"),
     {'E', 'T', 'R', '0', '1', 'A', 0x04, 0x01, 0x00, 0x01, 0x00, 0x0C}, 45, 18, 26, 6,
     {{47, 19, "ID        = E"}, {47, 20, "TRANS DAT = TR01A"}, {47, 21, "LANG LIST = 410 "},
      {47, 22, "TEGIC DAT = 10C "}}},
};
INSTANTIATE_TEST_SUITE_P(Entries, MemoryViewCases, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

struct LanguagesCase {
  const char* name;
  uint8_t x6, x7, x8;
  std::vector<const char*> names;  // as listed from row 4, right-aligned in 13
};
std::ostream& operator<<(std::ostream& os, const LanguagesCase& c) { return os << c.name; }

class Languages : public MemoryView, public ::testing::WithParamInterface<LanguagesCase> {};

TEST_P(Languages, ListsTheSetBitsInAWindowOfTheirHeight) {
  const LanguagesCase& c = GetParam();
  answers(command_frame("GET_MOBILE_VAR_7Q"), {1, 0, 0, 0, 0, c.x6, c.x7, c.x8, 2, 0});
  const Screen shown = run(4);
  const int n = static_cast<int>(c.names.size());
  // Twenty names reach row 24, where the HIT ANY KEY line covers the bottom border.
  if (n < 20) {
    EXPECT_TRUE(box_at(shown, 25, 3, 16, n + 2));
  }
  EXPECT_EQ(shown.cell(25, 3).ch, glyph::cell(glyph::kDoubleTopLeft));
  if (n > 0) {
    EXPECT_EQ(shown.cell(40, 3 + n).ch, glyph::cell(glyph::kDoubleV));
  }
  for (int i = 0; i < n; ++i) EXPECT_EQ(shown.text(4 + i, 26, 38), c.names[static_cast<size_t>(i)]);
  for (int i = 0; i < n; ++i) EXPECT_STREQ(memory_.LanguagesSelected[i], c.names[static_cast<size_t>(i)]);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, Languages,
    ::testing::Values(
        LanguagesCase{"English", 0x04, 0, 0, {"      English"}},
        LanguagesCase{"None", 0, 0, 0, {}},
        // Bits 4 to 7 of x8 name no language.
        LanguagesCase{"All",
                      0xFF,
                      0xFF,
                      0xFF,
                      {" Chinese Trad", " Chinese Simp", "      English", "        Czech", "       Danish",
                       "        Dutch", "      Finnish", "       French", "       German", "        Greek",
                       "    Hungarian", "      Italian", "    Norwegian", "       Polish", "   Portuguese",
                       "      Russian", "       Slovac", "      Spanish", "      Swedish", "      Turkish"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Y, a blank and n: the three readings are taken three times in one window.
TEST_F(MemoryView, AdcLinesRepeatUntilN) {
  answers(command_frame("GET_ADC", {0}), {0xA8, 0x0E});
  answers(command_frame("GET_ADC", {2}), {0x00, 0x02});
  answers(command_frame("GET_ADC", {4}), {0x00, 0x80});
  answer({"Y", "", "n"});
  const Screen before = screen_;
  memory_.exec_mem_view(0);
  EXPECT_EQ(devices_.frames().size(), 9u);
  const Screen* s = shots_.showing(21, "REPEAT [Y/N][");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(box_at(*s, 30, 11, 30, 5));
  EXPECT_EQ(s->text(12, 32, 57), "ADIN1 BAT VOLT    = [3752]");
  EXPECT_EQ(s->text(13, 32, 57), "ADIN3 BAT TEMP    = [0512]");
  // Signed; a reading this long is cut at the window's border.
  EXPECT_EQ(s->text(14, 32, 58), "ADIN5 CRG CURRENT = [-32768");
  EXPECT_EQ(s->cell(59, 14).ch, glyph::cell(glyph::kDoubleV));
  EXPECT_EQ(s->text(21, 40, 54), "REPEAT [Y/N][ ]");
  EXPECT_EQ(screen_.text(11), before.text(11));
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

// 10 and 300 are out of range, "20x" is not a number: each is asked again;
// 16 is sent.
TEST_F(MemoryView, GaugingAsksUntilTheNumberIsInRange) {
  answers(command_frame("ULPD_GAUGING_TST", {16}), {1, 15, 1});
  answer({"10", "300", "\x1b", "abc", "20x", "16"});
  const Screen shown = run(13);
  EXPECT_EQ(shots_.shots().front().text(21, 40, 68), "GAUGING TESTS [16 - 255][   ]");
  EXPECT_EQ(devices_.frames(), std::vector<Bytes>{command_frame("ULPD_GAUGING_TST", {16})});
  EXPECT_TRUE(box_at(shown, 40, 20, 30, 3));
  EXPECT_EQ(shown.text(21, 45, 63), "passed 15 failed 1 ");
}

// The counts are read only on a pass: a failed test may answer with its
// result byte alone.
struct GaugingCase {
  const char* name;
  Bytes reply;
  const char* shown;  // at (45, 21), or in the pane
};
std::ostream& operator<<(std::ostream& os, const GaugingCase& c) { return os << c.name; }

class GaugingAnswers : public MemoryView, public ::testing::WithParamInterface<GaugingCase> {};

TEST_P(GaugingAnswers, ShowTheResult) {
  const GaugingCase& c = GetParam();
  answers(command_frame("ULPD_GAUGING_TST", {200}), c.reply);
  answer({"200"});
  const Screen shown = run(13);
  if (std::strncmp(c.shown, " ANSWER", 7) == 0) {
    EXPECT_NE(pane_text(shown).find(c.shown), std::string::npos) << pane_text(shown);
  } else {
    EXPECT_EQ(shown.text(21, 45, 44 + static_cast<int>(std::strlen(c.shown))), c.shown);
    EXPECT_EQ(pane_text(shown).find("TOO SHORT"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, GaugingAnswers,
    ::testing::Values(GaugingCase{"FailedWithCounts", {0, 0, 0}, "Test Failed !! "},
                      GaugingCase{"FailedResultByteOnly", {0}, "Test Failed !! "},
                      GaugingCase{"OtherResultByteOnly", {2}, "Test Failed !! "},
                      GaugingCase{"Passed", {1, 200, 0}, "passed 200 failed 0"},
                      GaugingCase{"PassedWithoutCounts", {1}, " ANSWER TOO SHORT: 1 OF 3 BYTES"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused or unanswered command: the result box, and no window stays open.
struct ViewFailure {
  const char* name;
  int entry;
  std::vector<Bytes> answered;  // commands answered before the one that fails
  bool nak;                     // false: no answer at all
  const char* box;
};
std::ostream& operator<<(std::ostream& os, const ViewFailure& c) { return os << c.name; }

class MemoryViewFails : public MemoryView, public ::testing::WithParamInterface<ViewFailure> {};

TEST_P(MemoryViewFails, ShowsTheResultBoxAndNoWindow) {
  const ViewFailure& c = GetParam();
  for (const Bytes& a : c.answered) answers(a, {0x10, 0x00});
  const Bytes failing = c.entry == 0 ? command_frame("GET_ADC", {2}) : command_frame("STATUS");
  if (c.nak) devices_.reply_to(failing, nak_frame(0x03), 5);
  const Screen before = screen_;
  const Screen shown = run(c.entry, 8000);
  EXPECT_EQ(shown.text(12, 34, 33 + static_cast<int>(std::strlen(c.box))), c.box);
  EXPECT_NE(shown.cell(59, 11).ch, glyph::cell(glyph::kDoubleTopRight)) << "the reading window was closed before the box";
  for (int r = 11; r <= 21; ++r) EXPECT_EQ(screen_.text(r), before.text(r)) << r;
}

INSTANTIATE_TEST_SUITE_P(Commands, MemoryViewFails,
                         ::testing::Values(ViewFailure{"StatusNak", 1, {}, true, " NACK receive "},
                                           ViewFailure{"StatusTimeOut", 1, {}, false, " Time Out. "},
                                           ViewFailure{"SecondAdcReadingTimeOut", 0,
                                                       {command_frame("GET_ADC", {0})}, false, " Time Out. "}),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer shorter than what the entry reads: the bytes past it belong to
// older frames, so nothing is shown and the pane says why.
struct ShortAnswer {
  const char* name;
  int entry;
  Bytes command;
  Bytes reply;  // the whole frame
  const char* why;
};
std::ostream& operator<<(std::ostream& os, const ShortAnswer& c) { return os << c.name; }

class MemoryViewShort : public MemoryView, public ::testing::WithParamInterface<ShortAnswer> {};

TEST_P(MemoryViewShort, ShowsNothingAndSaysWhy) {
  const ShortAnswer& c = GetParam();
  // An older, longer frame in the receive buffer.
  answers(command_frame("GET_DSP_VER"), Bytes(24, 0x66));
  ASSERT_EQ(sfa_.sfa_send("GET_DSP_VER", 0), Sfa::kDone);
  devices_.reply_to(c.command, c.reply, 5);
  const Screen before = screen_;
  const Screen shown = run(c.entry);
  EXPECT_NE(pane_text(shown).find(c.why), std::string::npos) << pane_text(shown);
  EXPECT_NE(pane_text(shown).find("NOTHING SHOWN"), std::string::npos);
  for (int r = 3; r <= 18; ++r) EXPECT_EQ(shown.text(r), before.text(r)) << "no window, row " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MemoryViewShort,
    ::testing::Values(ShortAnswer{"Status", 1, command_frame("STATUS"), answer_frame({62, 0, 5}),
                                  "ANSWER TOO SHORT: 3 OF 10 BYTES"},
                      ShortAnswer{"ErrFlagAckOnly", 3, command_frame("GET_ERR"), kAck, "ANSWER TOO SHORT: 0 OF 1 BYTES"},
                      ShortAnswer{"AdcClosesItsWindow", 0, command_frame("GET_ADC", {0}), answer_frame({0x10}),
                                  "ANSWER TOO SHORT: 1 OF 2 BYTES"},
                      ShortAnswer{"Languages", 4, command_frame("GET_MOBILE_VAR_7Q"), answer_frame({1, 0, 0, 0, 0, 4}),
                                  "ANSWER TOO SHORT: 6 OF 8 BYTES"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kr7q::testing
