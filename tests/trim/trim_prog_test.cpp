// Single-value trim programming (F6): what each kind of entry sends for what
// is typed, repeated entries, failures, and the two-byte form.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "testset/screen_at.h"
#include "trim/trim_rig.h"

namespace kr7q {
namespace {

using testing::Bytes;
using testing::command_frame;
using testing::ScreenAt;

constexpr uint16_t kEnter = key::kEnter;
constexpr uint16_t kEsc = key::kEsc;

struct EntryCase {
  const char* name;
  int menu, row;               // sub-menu (row of sel_tdat_prog) and its entry
  const char* typed;           // then Enter
  bool repeated;               // then Esc at the next prompt
  std::vector<Bytes> frames;   // what the handset receives
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryTest : public testing::TrimRig, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTest, SendsTheTypedValue) {
  const EntryCase& c = GetParam();
  up();
  keys_.type(c.typed).press(kEnter);
  if (c.repeated) keys_.press(kEsc);
  trim_.exec_tdat_prog_entry(c.menu, c.row);

  EXPECT_EQ(sent(), c.frames);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u) << "every key was taken";
  EXPECT_EQ(testing::pane_text(screen_), "||||") << "the pane is cleared at the end";
}

const EntryCase kEntryCases[] = {
    {"PowerLevelLow8Bits", 0, 0, "300", true, {command_frame("PRG_TD_MPL5_G", {44})}},
    {"PowerLevelMinusOne", 0, 0, "-1", true, {command_frame("PRG_TD_MPL5_G", {255})}},
    {"BlankFieldSendsZero", 1, 14, "", true, {command_frame("PRG_TD_HPL19_G", {0})}},
    {"LchGsmLastLevel", 2, 14, "77", true, {command_frame("PRG_TD_LPL19_G", {77})}},
    {"MchDcsFirstLevel", 3, 0, "12", true, {command_frame("PRG_TD_MPL0_D", {12})}},
    {"BchDcsLastLevel", 7, 15, "255", true, {command_frame("PRG_TD_BPL15_D", {255})}},
    {"TchDcs", 6, 3, "9", true, {command_frame("PRG_TD_TPL3_D", {9})}},
    {"RssiIsSingle", 8, 7, "88", false, {command_frame("PRG_TD_RSSIT_D", {88})}},
    {"RssiCompDcs", 8, 9, "1", false, {command_frame("PRG_TD_RSSIC_D", {1})}},
    {"IqGainNineAsTyped", 9, 1, "9", true, {command_frame("PRG_TD_IQG", {9})}},
    {"IqGainOneWideFieldKeepsTheLastDigit", 9, 1, "48", true, {command_frame("PRG_TD_IQG", {8})}},
    {"QchOffsetIsRepeated", 9, 3, "130", true, {command_frame("PRG_TD_QOFT", {130})}},
    {"BatteryHighTwoBytes", 9, 5, "1234", false, {command_frame("PRG_TD_BATHI", {210, 4})}},
    // Words are two's complement, low byte first: -1 is FF FF, not 255 and 0.
    {"BatteryHighMinusOne", 9, 5, "-1", false, {command_frame("PRG_TD_BATHI", {255, 255})}},
    {"BatteryLowNegative", 9, 6, "-999", false, {command_frame("PRG_TD_BATLO", {0x19, 0xFC})}},
    {"RtcCompensationMinus256", 9, 13, "-256", false, {command_frame("PRG_TD_RTC", {0x00, 0xFF})}},
    {"BatteryLow", 9, 6, "3300", false, {command_frame("PRG_TD_BATLO", {0xE4, 0x0C})}},
    {"DacReference", 9, 7, "9999", false, {command_frame("PRG_TD_DAREF", {0x0F, 0x27})}},
    {"TimerOffset", 9, 10, "7", false, {command_frame("PRG_TD_TIMEO", {7})}},
    {"RtcCompensation", 9, 13, "512", false, {command_frame("PRG_TD_RTC", {0x00, 0x02})}},
    {"LcdContrast", 9, 14, "40", false, {command_frame("PRG_TD_LCDC", {40})}},
};

INSTANTIATE_TEST_SUITE_P(Entries, EntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

class TrimProgTest : public testing::TrimRig {};

// The entry's label and its prompt with a blank field of the entry's width.
TEST_F(TrimProgTest, PaneShowsTheLabelAndThePrompt) {
  up();
  const struct {
    int menu, row;
    const char* label;
    const char* prompt;
  } cases[] = {
      {0, 0, " PL5  GAIN GSM", "Mch PL5 GSM GAIN [0-255][    ]"},
      {2, 5, " PL10 GAIN Lch GSM", "Lch PL10 GSM GAIN [0-255][    ]"},
      {7, 15, " PL15 GAIN DCS", "Bch PL15 DCS GAIN [0-255][    ]"},
      {8, 3, " RSSI Comp GSM", "RSSI Comp GSM [0-255][   ]"},
      {9, 1, " IQCH GAIN", "IQCH GAIN [0-7][ ]"},
      {9, 5, " BAT VOLT HIGH", "VBAT HI [0-9999][    ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    ScreenAt prompt(clock_, screen_, in(50));
    keys_.press(kEsc, 100);
    trim_.exec_tdat_prog_entry(c.menu, c.row);
    ASSERT_TRUE(prompt.taken());
    // The pane's line starts with a blank, then the label.
    EXPECT_EQ(prompt.pane(), std::string("| ") + c.label + "|" + c.prompt + "||");
    EXPECT_EQ(prompt.shot().cell(41, 20).attr, 0x70) << "the label is emphasised";
  }
  EXPECT_TRUE(sent().empty()) << "Esc at a prompt sends nothing";
}

// A repeated entry prompts again with a blank field after every acknowledged
// value until Esc.
TEST_F(TrimProgTest, RepeatedEntrySendsEveryValueUntilEsc) {
  up();
  ScreenAt second(clock_, screen_, in(650));
  keys_.type("100").press(kEnter).type("101").press(kEnter).press(kEsc);
  trim_.exec_tdat_prog_entry(0, 0);

  EXPECT_EQ(sent(), (std::vector<Bytes>{command_frame("PRG_TD_MPL5_G", {100}), command_frame("PRG_TD_MPL5_G", {101})}));
  ASSERT_TRUE(second.taken());
  EXPECT_EQ(second.text(21, 40, 69), "Mch PL5 GSM GAIN [0-255][10  ]")
      << "the second value being typed into a blank field";
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

// A field that is not one number ("1O0" read as 1, "ab" as 0) is never sent
// as a trim value: the pane says so until a key, and the entry ends.
TEST_F(TrimProgTest, FieldThatIsNotANumberSendsNothing) {
  const struct {
    int menu, row;
    const char* typed;
    const char* shown;
  } cases[] = {
      {0, 0, "1O0", " NOT A NUMBER: 1O0|"},    // a repeated power level
      {0, 0, "ab", " NOT A NUMBER: ab|"},
      {8, 0, "9x", " NOT A NUMBER: 9x|"},      // a single RSSI value
      {9, 5, "12 4", " NOT A NUMBER: 12 4|"},  // a two-byte value
  };
  up();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ScreenAt refusal(clock_, screen_, in(2000));
    keys_.type(c.typed).press(kEnter);
    keys_.at(in(3000), key::kSpace);
    const int64_t next_key = in(4000);
    trim_.exec_tdat_prog_entry(c.menu, c.row);

    ASSERT_TRUE(refusal.taken());
    EXPECT_NE(refusal.pane().find(c.shown), std::string::npos) << refusal.pane();
    EXPECT_NE(refusal.pane().find(" NOTHING SENT|"), std::string::npos) << refusal.pane();
    EXPECT_LT(clock_.now_ms(), next_key) << "no prompt came back";
    EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
    EXPECT_EQ(testing::pane_text(screen_), "||||");
  }
  EXPECT_TRUE(sent().empty());
}

// " FACTORY DEFAULT " is sent the moment it is chosen.
TEST_F(TrimProgTest, FactoryDefaultIsSentAtOnce) {
  up();
  trim_.exec_tdat_prog_entry(9, 0);
  EXPECT_EQ(sent(), std::vector<Bytes>{command_frame("PRG_TD_DEF")});
}

// On a two-byte handset a power level's write asks for the product type and
// goes out widened; the other values keep their own size.
TEST_F(TrimProgTest, TwoByteHandsetGetsPowerLevelsWidened) {
  up(testing::kTwoByteType);
  keys_.type("200").press(kEnter).press(kEsc);
  trim_.exec_tdat_prog_entry(0, 5);  // Mch PL10 GSM
  keys_.type("1234").press(kEnter);
  trim_.exec_tdat_prog_entry(9, 5);
  EXPECT_EQ(sent(true), (std::vector<Bytes>{command_frame("GET_PRD_TYP"),
                                            {0x00, 0x80, 0x04, 0xA1, 0x15, 0x20, 0x03},
                                            command_frame("PRG_TD_BATHI", {210, 4})}));
}

// What F7 shows after F6 is what was typed, negative words included, on
// handsets of either form.
TEST_F(TrimProgTest, TypedWordsReadBackAsTyped) {
  const struct {
    int entry;   // row of the " TRIM Other " sub-menu
    int row;     // the view's row of the value
    const char* label;
  } words[] = {{5, 11, "BAT VOLT HI     = "}, {6, 12, "BAT VOLT LO     = "}, {7, 13, "DAC REF         = "},
               {13, 18, "RTC COMP        = "}};
  for (const char* type : {testing::kOneByteType, testing::kTwoByteType}) {
    for (const char* typed : {"-999", "-743", "-256", "-1", "0", "255", "9999"}) {
      SCOPED_TRACE(std::string(type) + " " + typed);
      up(type);
      for (const auto& w : words) {
        keys_.type(typed).press(kEnter);
        trim_.exec_tdat_prog_entry(9, w.entry);
      }
      cons_.win_open(35, 3, 45, 18);
      ASSERT_EQ(trim_.read_view_rows(5), 26);
      for (const auto& w : words) {
        const std::string want = std::string(w.label) + typed;
        EXPECT_EQ(screen_.text(w.row, 37, 36 + static_cast<int>(want.size())), want);
      }
      cons_.win_close();
      sfa_.sfa_close();
    }
  }
}

struct FailCase {
  const char* name;
  bool nak_query;    // else the value itself is refused
  bool time_out;     // else a NAK
  const char* box;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailedSendTest : public testing::BenchRig, public ::testing::WithParamInterface<FailCase> {};

// A failed send shows the result box and ends a repeated entry: no new prompt.
// A product-type query that fails refuses the write the same way.
TEST_P(FailedSendTest, ShowsTheResultAndEndsTheEntry) {
  const FailCase& c = GetParam();
  open_link();
  TrimData trim(bench_);
  const Bytes query = command_frame("GET_PRD_TYP");
  const Bytes type = testing::answer_frame({'K', 'R', '5', 'Q', '-', 'A', '1'});
  const Bytes refusal = c.time_out ? Bytes{} : testing::nak_frame(0x01);
  if (c.nak_query) {
    devices_.reply_to(query, refusal, 5, -1);
  } else {
    devices_.reply_to(query, type, 5, -1);
    devices_.reply_to(command_frame("PRG_TD_MPL5_G", {100}), testing::kAck, 5);
    devices_.reply_to(command_frame("PRG_TD_MPL5_G", {101}), refusal, 5);
  }
  const int64_t start = clock_.now_ms();
  ScreenAt box(clock_, screen_, start + 9000);
  keys_.type("100").press(kEnter);
  if (!c.nak_query) keys_.type("101").press(kEnter);
  keys_.at(start + 10000, key::kSpace);  // for the result box
  keys_.at(start + 11000, '5');          // would be typed into a new prompt
  trim.exec_tdat_prog_entry(0, 0);

  std::vector<Bytes> values;
  for (const Bytes& f : devices_.frames())
    if (f != query) values.push_back(f);
  if (c.nak_query) {
    EXPECT_TRUE(values.empty()) << "nothing written without the product type";
  } else {
    EXPECT_EQ(values, (std::vector<Bytes>{command_frame("PRG_TD_MPL5_G", {100}),
                                          command_frame("PRG_TD_MPL5_G", {101})}));
  }
  ASSERT_TRUE(box.taken());
  EXPECT_EQ(box.text(12, 34, 33 + static_cast<int>(std::string(c.box).size())), c.box);
  EXPECT_LT(clock_.now_ms(), start + 11000) << "returned before the next key";
  EXPECT_EQ(keys_.pending(), 1u) << "no prompt came back for the next key";
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

INSTANTIATE_TEST_SUITE_P(
    Sends, FailedSendTest,
    ::testing::Values(FailCase{"NakOnTheSecondValue", false, false, " NACK receive "},
                      FailCase{"TimeOutOnTheSecondValue", false, true, " Time Out. "},
                      FailCase{"ProductTypeRefused", true, false, " NACK receive "},
                      FailCase{"ProductTypeLost", true, true, " Time Out. "}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kr7q
