// Memory programming (Shift-F4) on the simulated handset: the frames each
// entry sends for the operator's answers, its prompts, refused clock values,
// and failures shown in the result box.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/keys.h"
#include "sim/handset.h"
#include "service_rig.h"
#include "support/record_events.h"

namespace kr7q::testing {
namespace {

class MemoryProg : public SimServiceRig {
 protected:
  void SetUp() override {
    ASSERT_EQ(power_up(), 1);
    powered_frames_ = devices_.frames_received().size();
  }
  // The frames the handset received since the power-up.
  std::vector<Bytes> sent() const {
    const auto& all = devices_.frames_received();
    return std::vector<Bytes>(all.begin() + static_cast<long>(powered_frames_), all.end());
  }
  size_t powered_frames_ = 0;
};

Bytes blanks(size_t n) { return Bytes(n, ' '); }
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ProgCase {
  const char* name;
  int entry;
  std::vector<const char*> answers;  // each ends with Enter; "\x1b" is Esc
  std::vector<Bytes> frames;         // what the handset receives
  int prompt_row;                    // where the first prompt stands (0: none)
  const char* prompt;                // as drawn from column 40
};
std::ostream& operator<<(std::ostream& os, const ProgCase& c) { return os << c.name; }

class MemoryProgCases : public MemoryProg, public ::testing::WithParamInterface<ProgCase> {};

TEST_P(MemoryProgCases, SendsWhatTheAnswersSay) {
  const ProgCase& c = GetParam();
  for (const char* a : c.answers) answer({a});
  memory_.exec_mem_prog(c.entry);

  std::vector<std::string> got, want;
  for (const Bytes& f : sent()) got.push_back(hex(f));
  for (const Bytes& f : c.frames) want.push_back(hex(f));
  EXPECT_EQ(got, want);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u) << "every key was taken";
  if (c.prompt_row) {
    ASSERT_FALSE(shots_.shots().empty());
    EXPECT_EQ(shots_.shots().front().text(c.prompt_row, 40, 40 + static_cast<int>(std::strlen(c.prompt)) - 1),
              c.prompt);
  }
  // The entry ends with the pane cleared and the header redrawn.
  EXPECT_EQ(pane(), std::vector<std::string>(5, ""));
  EXPECT_EQ(screen_.text(19, 1, 12), "FW VER     [");
}

const ProgCase kProgCases[] = {
    {"AuxDac1023", 1, {"1023"}, {command_frame("DAC_DATA7Q", {0x01, 0xFF, 0x03})}, 22,
     "Aux-DAC Data [0-1023][    ]"},
    {"AuxDac1024", 1, {"1024"}, {command_frame("DAC_DATA7Q", {0x01, 0x00, 0x04})}, 22,
     "Aux-DAC Data [0-1023][    ]"},
    {"ChargeDacEmpty", 2, {""}, {command_frame("DAC_DATA7Q", {0x00, 0x00, 0x00})}, 22,
     "CHARGE-DAC Data [0-1023][    ]"},
    {"DacEsc", 1, {"\x1b"}, {}, 22, "Aux-DAC Data [0-1023]"},
    {"ErrFlagY", 3, {"Y"}, {command_frame("SET_ERR_ENA")}, 21, "Enable Err Code Flag [Y/N][ ]"},
    {"ErrFlagLowerY", 3, {"y"}, {command_frame("SET_ERR_ENA")}, 0, ""},
    {"ErrFlagN", 3, {"n"}, {command_frame("SET_ERR_DIS")}, 0, ""},
    {"ErrFlagBlank", 3, {""}, {}, 0, ""},
    {"ErrFlagEsc", 3, {"\x1b"}, {}, 0, ""},
    {"CallLimit", 5, {}, {command_frame("PRG_CALL_LIMIT", {10})}, 0, ""},
    {"ProductTypePadded", 6, {"AB12"}, {command_frame("PRG_PRD_TYP", {'A', 'B', '1', '2', ' ', ' ', ' '})}, 23,
     "PRODUCT TYPE[          ]"},
    {"Clock1999", 7, {"19991231", "235959"},
     {command_frame("PRG_CLOCK_TIME7Q", {0x99, 0x92, 0x31, 0x23, 0x59, 0x59})}, 21, "DATE [YYYY/MM/DD][        ]"},
    {"Clock2024", 7, {"20240315", "101500"},
     {command_frame("PRG_CLOCK_TIME7Q", {0x24, 0x03, 0x15, 0x10, 0x15, 0x00})}, 0, ""},
    {"ClockEscAtDate", 7, {"\x1b"}, {}, 0, ""},
    {"ClockEscAtTime", 7, {"19991231", "\x1b"}, {}, 0, ""},
    // 5 asks again without the error prompt; 1 is sent.
    {"Ulpd5Then1", 8, {"5", "1"}, {command_frame("PRG_ULPD_STATUS", {0x01})}, 21, "ULPD STATUS OFF/ON     [0-1][ ]"},
    // x: the error prompt, then the question again.
    {"ChargeModeXThen0", 9, {"x", "", "0"}, {command_frame("SET_CHARGE_MODE", {0x00})}, 21,
     "CHARGE MODE OFF/ON     [0-1][ ]"},
    // Esc before anything was typed is no digit: the error prompt; what is
    // typed there is judged again after Esc at the question.
    {"UlpdEscThenOneAtTheErrorPrompt", 8, {"\x1b", "1", "\x1b"}, {command_frame("PRG_ULPD_STATUS", {0x01})}, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Entries, MemoryProgCases, ::testing::ValuesIn(kProgCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryProg, TheErrorPromptFollowsAnAnswerThatIsNoDigit) {
  answer({"x", "", "1"});
  memory_.exec_mem_prog(9);
  // Keys: x, Enter (question), Enter (error prompt), 1, Enter (question).
  ASSERT_EQ(shots_.shots().size(), 5u);
  EXPECT_EQ(shots_.shots()[1].text(21, 40, 70), "CHARGE MODE OFF/ON     [0-1][x]");
  EXPECT_EQ(shots_.shots()[2].text(21, 40, 70), "ERROR VAL NOT IN RANGE [ret][ ]");
  EXPECT_EQ(shots_.shots()[3].text(21, 40, 70), "CHARGE MODE OFF/ON     [0-1][ ]");
  EXPECT_EQ(devices_.handset().eeprom().memory.charge_mode, 1);
}

// The erase blanks the greeting (48 blanks, then zeros, whatever the buffer
// held before) and opens the lock.
TEST_F(MemoryProg, EraseWritesABlankGreetingAndAnOpenLock) {
  sfa_.load_send_data(Bytes(sfa_.send_buffer().size(), 0xA5));
  memory_.exec_mem_prog(0);
  const std::vector<Bytes> want = {command_frame("MEM_ERASE"),
                                   command_frame("PRG_GREETING", concat(blanks(48), Bytes(48, 0))),
                                   command_frame("PRG_LOCK_CON", Bytes(5, 0))};
  EXPECT_EQ(sent(), want);
  EXPECT_EQ(devices_.handset().eeprom().memory.lock, (std::array<uint8_t, 5>{0, 0, 0, 0, 0}));
}

// Every write of an entry is a memory_write event of the session record, under
// the entry's name and with the frame it sent; an answer that sends nothing
// records nothing.
class MemoryProgRecorded : public MemoryProg {
 protected:
  void SetUp() override {
    dir_ = fresh_test_dir("kr7q-mem-rec");
    record_into(records_, dir_);
    MemoryProg::SetUp();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(MemoryProgRecorded, EachWriteIsRecordedUnderItsEntry) {
  devices_.profile().nak["PRG_LOCK_CON"] = 0x0D;
  keys_.press(key::kSpace);  // closes the result box of the refused lock
  answer({"1023", "x"});
  memory_.exec_mem_prog(0);  // erase: three writes, the last refused
  memory_.exec_mem_prog(1);  // AUX-DAC DATA 1023
  memory_.exec_mem_prog(3);  // ERROR CODE FLAG "x": nothing sent
  std::vector<std::string> writes;
  for (const nlohmann::json& e : record_events(records_.session.path())) {
    if (e["event"] == "memory_write")
      writes.push_back(e["entry"].get<std::string>() + " | " + e["result"].get<std::string>() + " | " +
                       e["bytes"].get<std::string>());
  }
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "MEMORY ERASE | ack | " + hex(command_frame("MEM_ERASE")),
                        "MEMORY ERASE | ack | " + hex(command_frame("PRG_GREETING", concat(blanks(48), Bytes(48, 0)))),
                        "MEMORY ERASE | nak | " + hex(command_frame("PRG_LOCK_CON", Bytes(5, 0))),
                        "AUX-DAC DATA | ack | " + hex(command_frame("DAC_DATA7Q", {0x01, 0xFF, 0x03})),
                    }));
}

// The variant dialogue's writes are recorded under the entry that ran it.
TEST_F(MemoryProgRecorded, VariantWritesAreRecordedUnderTheirEntry) {
  keys_.press(key::Char('N'));
  answer({"255", "0", "15"});
  memory_.exec_mem_prog(4);   // LANGUAGES
  keys_.press(key::Char('Y'));
  memory_.exec_mem_prog(10);  // USER DEF KEY
  std::vector<std::string> writes;
  for (const nlohmann::json& e : record_events(records_.session.path()))
    if (e["event"] == "memory_write") writes.push_back(e["entry"].get<std::string>() + " | " + e["result"].get<std::string>());
  EXPECT_EQ(writes, (std::vector<std::string>{"LANGUAGES | ack", "USER DEF KEY | ack"}));
}

// What is programmed stays in the handset.
TEST_F(MemoryProg, TheHandsetKeepsWhatIsProgrammed) {
  answer({"1023"});
  memory_.exec_mem_prog(1);
  answer({"700"});
  memory_.exec_mem_prog(2);
  answer({"Y"});
  memory_.exec_mem_prog(3);
  answer({"AB12"});
  memory_.exec_mem_prog(6);
  answer({"0"});
  memory_.exec_mem_prog(8);
  const auto& e = devices_.handset().eeprom().memory;
  EXPECT_EQ(e.aux_dac, 1023);
  EXPECT_EQ(e.charge_dac, 700);
  EXPECT_TRUE(e.err_flag);
  EXPECT_EQ(e.product_type, "AB12   ");
  EXPECT_EQ(e.ulpd, 0);
}

// Languages and user keys go through the variant dialogue; the handset keeps
// the record and the memory view lists the languages written.
TEST_F(MemoryProg, VariantEntriesWriteTheRecordTheViewReads) {
  keys_.press(key::Char('N'));
  answer({"255", "0", "15"});
  memory_.exec_mem_prog(4);
  keys_.press(key::Char('n'));
  answer({"3"});
  memory_.exec_mem_prog(10);
  const auto& mv = devices_.handset().eeprom().memory.mobile_var;
  EXPECT_EQ(Bytes(mv.begin(), mv.end()), (Bytes{1, 0, 0, 0, 0, 0xFF, 0x00, 0x0F, 3, 0}));

  keys_.press(key::kSpace);
  memory_.exec_mem_view(4);
  const Screen* s = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text(4, 26, 38), " Chinese Trad");
  EXPECT_EQ(s->text(12, 26, 38), "       Slovac");
  EXPECT_EQ(s->text(15, 26, 38), "      Turkish");
  EXPECT_EQ(s->text(16, 25, 40), glyph::kDoubleBotLeft + std::string(14, glyph::kDoubleH) + glyph::kDoubleBotRight) << "twelve names";
}

// A value that is not a number ("1O0" would go out as 1, "ab" as 0) is
// refused: nothing is written, the DAC keeps its value and the variant record
// its languages.
TEST_F(MemoryProg, ValueThatIsNotANumberWritesNothing) {
  const struct {
    int entry;
    bool variant;  // the variant dialogue: N first
    std::vector<const char*> answers;
    const char* why;
  } cases[] = {
      {1, false, {"1O0"}, " NOT A NUMBER: 1O0"},
      {2, false, {"ab"}, " NOT A NUMBER: ab"},
      {4, true, {"12", "x"}, " NOT A NUMBER: x"},  // the second language byte
      {10, true, {"-"}, " NOT A NUMBER: -"},
  };
  const auto mv = devices_.handset().eeprom().memory.mobile_var;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    shots_.clear();
    if (c.variant) keys_.press(key::Char('N'));
    for (const char* a : c.answers) answer({a});
    keys_.press(key::kSpace);  // the HIT ANY KEY prompt
    memory_.exec_mem_prog(c.entry);
    const Screen* shown = shots_.showing(24, "HIT ANY KEY");
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(pane_text(*shown).find(std::string(c.why) + "|  NOTHING SENT|"), std::string::npos) << pane_text(*shown);
    EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
    EXPECT_EQ(pane(), std::vector<std::string>(5, ""));
  }
  for (const Bytes& f : sent()) {
    EXPECT_NE(hex(f).substr(0, 11), hex(command_frame("DAC_DATA7Q", {0, 0, 0})).substr(0, 11)) << "no DAC written";
    EXPECT_NE(hex(f).substr(0, 11), hex(command_frame("PRG_MOBILE_VAR_7Q", Bytes(10, 0))).substr(0, 11))
        << "no variant written";
  }
  EXPECT_EQ(devices_.handset().eeprom().memory.mobile_var, mv);
}

struct Refused {
  const char* date;
  const char* time;  // null: not asked
  const char* why;   // the pane line
};

class ClockRefused : public MemoryProg, public ::testing::WithParamInterface<Refused> {};

TEST_P(ClockRefused, SendsNothingAndSaysWhichField) {
  const Refused& c = GetParam();
  answer({c.date});
  if (c.time) answer({c.time});
  keys_.press(key::kSpace);  // the HIT ANY KEY prompt
  memory_.exec_mem_prog(7);
  EXPECT_TRUE(sent().empty());
  const Screen* s = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(s, nullptr);
  EXPECT_NE(pane_text(*s).find(c.why), std::string::npos) << pane_text(*s);
  EXPECT_NE(pane_text(*s).find("NOTHING SENT"), std::string::npos);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ClockRefused,
    ::testing::Values(Refused{"1999123", nullptr, "DATE NOT VALID"}, Refused{"1999AB01", nullptr, "DATE NOT VALID"},
                      Refused{"19991301", nullptr, "MONTH NOT VALID"}, Refused{"19990010", nullptr, "MONTH NOT VALID"},
                      Refused{"19991200", nullptr, "DAY NOT VALID"}, Refused{"19991232", nullptr, "DAY NOT VALID"},
                      Refused{"20240315", "2359", "TIME NOT VALID"}, Refused{"20240315", "12:000", "TIME NOT VALID"},
                      Refused{"20240315", "240000", "HOUR NOT VALID"},
                      Refused{"20240315", "236000", "MINUTE NOT VALID"},
                      Refused{"20240315", "235960", "SECOND NOT VALID"}));

// A refusal or a silence: the result box says so; the entry ends with no box
// left on the screen.
struct Failure {
  const char* name;
  const char* profile_fault;  // command refused or lost
  bool lost;
  int entry;
  std::vector<const char*> answers;
  const char* box;  // the result box text from column 34
  size_t frames;    // frames the handset received
};
std::ostream& operator<<(std::ostream& os, const Failure& c) { return os << c.name; }

class MemoryProgFails : public MemoryProg, public ::testing::WithParamInterface<Failure> {};

TEST_P(MemoryProgFails, ShowsTheResultBox) {
  const Failure& c = GetParam();
  if (c.lost)
    devices_.profile().no_answer.insert(c.profile_fault);
  else
    devices_.profile().nak[c.profile_fault] = 2;
  for (const char* a : c.answers) answer({a});
  keys_.press(key::kSpace, 8000);  // after any time-out is over
  const Screen before = screen_;
  memory_.exec_mem_prog(c.entry);
  const Screen* s = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text(12, 34, 33 + static_cast<int>(std::strlen(c.box))), c.box);
  EXPECT_TRUE(box_at(*s, 30, 11, 20, 3));
  EXPECT_EQ(sent().size(), c.frames);
  EXPECT_EQ(screen_.text(12), before.text(12)) << "no box left open";
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

const Failure kFailures[] = {
    {"DacNak", "DAC_DATA7Q", false, 1, {"5"}, " NACK receive ", 1},
    {"ClockTimeOut", "PRG_CLOCK_TIME7Q", true, 7, {"20240315", "101500"}, " Time Out. ", 1},
    // The erase reports its own failure as -1; nothing more is sent.
    {"EraseNak", "MEM_ERASE", false, 0, {}, " ?????? ", 1},
    // After a failed greeting the lock is still written.
    {"GreetingTimeOut", "PRG_GREETING", true, 0, {}, " ?????? ", 3},
};
INSTANTIATE_TEST_SUITE_P(Commands, MemoryProgFails, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kr7q::testing
