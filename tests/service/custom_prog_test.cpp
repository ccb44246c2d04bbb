// Custom programming (Shift-F5) on the simulated handset: what each entry asks,
// the frame it sends, and what Esc or a refused answer leaves unsent; what
// was programmed is read back by custom view.
#include <string>
#include <vector>

#include "custom_rig.h"
#include "sim/handset.h"

namespace kr7q::testing {
namespace {

// The data bytes of a phone book entry: location, the 16 tag characters, the
// dial string length, the format byte and 20 dial string bytes.
Bytes phb_data(uint8_t loc, const std::string& tag, uint8_t len, uint8_t format, const Bytes& dial) {
  Bytes d = {loc};
  for (size_t i = 0; i < 16; ++i) d.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
  d.push_back(len);
  d.push_back(format);
  for (size_t i = 0; i < 20; ++i) d.push_back(i < dial.size() ? dial[i] : 0xFF);
  return d;
}

struct ProgCase {
  const char* what;
  int entry;
  std::vector<const char*> answers;
  std::vector<Bytes> frames;  // sent, in order
};

class Prog : public SimCustomRig, public ::testing::WithParamInterface<ProgCase> {};

TEST_P(Prog, EntrySendsItsFrame) {
  const ProgCase& c = GetParam();
  new_frames();
  for (const char* a : c.answers) answer({a});
  custom_.exec_F5_prog(c.entry);
  std::vector<std::string> want;
  for (const Bytes& f : c.frames) want.push_back(hex(f));
  EXPECT_EQ(new_frames_hex(), want);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u) << "a prompt was not asked";
  EXPECT_FALSE(pane_has(" ACK receive ")) << "no result box after an acknowledged command";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Prog,
    ::testing::Values(
        ProgCase{"HkdSource", 0, {"3", "2"}, {command_frame("PRG_HKD_SOURCE", {3, 2})}},
        ProgCase{"HkdEntryAction0Resets", 1, {"0"}, {command_frame("PRG_HKD_RESET")}},
        ProgCase{"HkdEntry300IsLow8Bits", 1, {"3", "300"}, {command_frame("PRG_HKD_ENTRY", {0x03, 0x2C})}},
        ProgCase{"HkdEntryEmptyFieldIs0", 1, {"5", ""}, {command_frame("PRG_HKD_ENTRY", {0x05, 0x00})}},
        // A field that is not one number is refused (its message dismissed by
        // the last answer's key) and nothing goes out.
        ProgCase{"HkdActionNotANumberSendsNothing", 0, {"b", ""}, {}},
        ProgCase{"HkdEntryGarbledSendsNothing", 1, {"3", "3O0", ""}, {}},
        ProgCase{"HkdState", 2, {"4", "1"}, {command_frame("PRG_HKD_STATE", {4, 1})}},
        ProgCase{"HkdStatus", 3, {"5", "4", "254", "1"}, {command_frame("PRG_HKD_STATUS", {5, 4, 254, 1})}},
        ProgCase{"PhbInternational", 4, {"2", "JOHN", "4", "y", "0123"},
                 {command_frame("PRG_PHB_ENTRY", phb_data(2, "JOHN", 4, 0x91, {0x30, 0x31, 0x32, 0x33}))}},
        ProgCase{"PhbUnderscoreAndBlanks", 4, {"1", "A B", "5", "N", "1_2 3"},
                 {command_frame("PRG_PHB_ENTRY", phb_data(1, "A B", 5, 0x81, {0x31, 0x11, 0x32, 0xFF, 0x33}))}},
        ProgCase{"PhbFormatXSendsNothing", 4, {"1", "A", "5", "X"}, {}},
        ProgCase{"PhbFormatBlankSendsNothing", 4, {"1", "A", "5", ""}, {}},
        ProgCase{"RateMccMncUnchanged", 5, {"7", "23415", "133"},
                 {command_frame("PRG_RATE_ENTRY", {7, '2', '3', '4', '1', '5', 133})}},
        ProgCase{"BlankMediaAtOnce", 7, {}, {command_frame("BLANK_MEDIA")}},
        ProgCase{"EscAtFirstPrompt", 0, {"\x1b"}, {}},
        ProgCase{"EscAtSecondPrompt", 0, {"3", "\x1b"}, {}},
        ProgCase{"EscAtEntryPrompt", 1, {"3", "\x1b"}, {}},
        ProgCase{"EscAtLastStatusPrompt", 3, {"1", "2", "3", "\x1b"}, {}},
        ProgCase{"EscAtDialString", 4, {"1", "A", "5", "Y", "\x1b"}, {}},
        ProgCase{"EscAtSpeechRate", 5, {"7", "23415", "\x1b"}, {}},
        ProgCase{"EscAtFileName", 8, {"\x1b"}, {}}),
    [](const ::testing::TestParamInfo<ProgCase>& i) { return std::string(i.param.what); });

struct PromptCase {
  int entry;
  std::vector<const char*> answers;
  std::vector<std::pair<int, std::string>> prompts;  // row, prompt and field as shown from column 40
};

// Every prompt stands at column 40 on its row with its field width; the pane
// and the identity header are redrawn when the entry ends.
TEST_F(SimCustomRig, PromptsStandAtTheirRowsWithTheirWidths) {
  const PromptCase cases[] = {
      {0, {"1", "1"}, {{21, "ACTIONS [0-9][ ]"}, {22, "SOURCE [0-4][ ]"}}},
      {1, {"1", "1"}, {{21, "ACTIONS [0-9][ ]"}, {22, "ENTRY [0-254][   ]"}}},
      {2, {"1", "1"}, {{22, "STATE [0-1][ ]"}}},
      {3,
       {"1", "1", "1", "1"},
       {{20, "ACTIONS [1-9]  [ ]"}, {21, "SOURCE  [0-4]  [ ]"}, {22, "ENTRY   [0-254][   ]"},
        {23, "STATE   [0-1]  [ ]"}}},
      {4,
       {"1", "A", "1", "N", "1"},
       {{20, "LOCATION [1-6]   [ ]"}, {21, "ALPHA TAG[                ]"}, {22, "DS LENGTH [1-20] [  ]"},
        {23, "IN FORMAT [Y/N]  [ ]"}, {23, "DIAL STRING[                    ]"}}},
      {5,
       {"1", "1", "1"},
       {{21, "LOCATION [1-49][  ]"}, {22, "MCC & MNC[     ]"}, {23, "SPEECH RATE [0-255][   ]"}}},
      {8, {"\x1b"}, {{21, "ENTER FILE[        ]"}}},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.entry);
    shots_.clear();
    for (const char* a : c.answers) answer({a});
    custom_.exec_F5_prog(c.entry);
    for (const auto& [row, text] : c.prompts) {
      bool shown = false;
      for (const Screen& s : shots_.shots()) shown = shown || s.text(row, 40, 39 + static_cast<int>(text.size())) == text;
      EXPECT_TRUE(shown) << "row " << row << ": " << text;
    }
    // The entry's label was in the pane while it ran (where no prompt covers
    // it); the pane is clear after it.
    if (c.prompts.front().first != 20) {
      EXPECT_EQ(shots_.shots().front().text(20, 41, 70), CustomMenus::sel_F5_prog[c.entry]);
    }
    EXPECT_EQ(pane_text(screen_), "||||");
  }
}

// The MOBILE VARIANT rows: programming lets the operator change the variant
// number (n, then 4), the view shows the record and writes it back as read.
TEST_F(SimCustomRig, MobileVariantRowsChangeOnlyTheVariantOrNothing) {
  new_frames();
  keys_.press(key::Char('n'));
  answer({"4"});
  custom_.exec_F5_prog(6);
  std::vector<Bytes> f = new_frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], command_frame("GET_MOBILE_VAR_7Q"));
  const Bytes written = f[1];
  ASSERT_EQ(written.size(), 14u);
  EXPECT_EQ(written[4], 4) << "the variant as typed";

  any_key();
  custom_.exec_F5_view(3);
  f = new_frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], written) << "the view writes back what it read";
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

// What is programmed is what custom view reads back.
TEST_F(SimCustomRig, ProgrammedDataIsReadBackByTheView) {
  answer({"2", "3", "17", "1"});
  custom_.exec_F5_prog(3);
  answer({"4", "PAT", "3", "Y", "999"});
  custom_.exec_F5_prog(4);
  answer({"12", "26201", "133"});
  custom_.exec_F5_prog(5);
  const auto& hkd = devices_.handset().eeprom().custom.hkd[2];
  EXPECT_EQ(hkd.source, 3);
  EXPECT_EQ(hkd.entry, 17);
  EXPECT_EQ(hkd.state, 1);

  shots_.clear();
  any_key();
  custom_.exec_F5_view(0);
  const Screen* hkd_view = shots_.showing(7, "2 SRC = PHONE BOOK IN MOBILE");
  ASSERT_NE(hkd_view, nullptr);
  EXPECT_EQ(hkd_view->text(7, 22, 79), "2 SRC = PHONE BOOK IN MOBILE    ENT = 017  STA = LOCKED   ");

  any_key();
  custom_.exec_F5_view(1);
  const Screen* phb = shots_.showing(9, "4 AT = PAT");
  ASSERT_NE(phb, nullptr);
  EXPECT_EQ(phb->text(9, 4, 77),
            "4 AT = PAT               DSL = 003    INF = YES  DS = 999\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
            "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
  EXPECT_NE(shots_.showing(8, "3 AT = "), nullptr);
  EXPECT_NE(shots_.showing(8, " DSL = EMPTY "), nullptr) << "an empty location";

  answer({"12"});
  any_key();
  custom_.exec_F5_view(2);
  const Screen* rate = shots_.showing(11, " MCC & MNC [26201]");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->text(12, 32, 50), " FR  SPEECH SUPPORT");
  EXPECT_EQ(rate->text(14, 32, 50), " EFR SPEECH SUPPORT");
  EXPECT_EQ(rate->text(18, 32, 50), " HR -> EFR -> FR   ");
}

}  // namespace
}  // namespace kr7q::testing
