// Group power-level programming (Shift-F6): the frames of every row, the key
// that confirms the choice, and the EV entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "platform/keys.h"
#include "support/call_at.h"
#include "support/record_events.h"
#include "testset/screen_at.h"
#include "trim/trim_rig.h"

namespace kr7q {
namespace {

using testing::Bytes;
using testing::command_frame;
using testing::ScreenAt;

const Bytes kGsm = {161, 155, 147, 141, 135, 127, 121, 115, 109, 103, 98, 94, 89, 85, 81};
const Bytes kDcs = {159, 152, 145, 139, 132, 126, 120, 113, 107, 101, 97, 92, 86, 80, 74, 69};

Bytes times(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

struct GroupCase {
  const char* name;
  int row;
  const char* pane;
  Bytes frame;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupRowTest : public testing::TrimRig, public ::testing::WithParamInterface<GroupCase> {};

// Each row writes the built-in values of its groups in one frame, after one
// more key; its pane text names what is written.
TEST_P(GroupRowTest, SendsItsGroupsAfterTheNextKey) {
  const GroupCase& c = GetParam();
  up();
  size_t before_key = 99;
  testing::CallAt check(clock_, in(4000), [&] { before_key = sent().size(); });
  ScreenAt pane(clock_, screen_, in(5010));
  keys_.press(key::kSpace, 5000);
  trim_.exec_tdat_group(c.row);

  EXPECT_EQ(before_key, 0u) << "nothing sent before the key";
  EXPECT_EQ(sent(), std::vector<Bytes>{c.frame});
  ASSERT_TRUE(pane.taken());
  EXPECT_EQ(pane.pane(), std::string("| ") + c.pane + "|||");
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

Bytes frame(const char* command, const Bytes& data) { return command_frame(command, data); }

const GroupCase kGroupCases[] = {
    {"AllGsm", 0, " PROG PL ALL CH GSM", frame("PRG_TD_APL_G", times(kGsm, 3))},
    {"MchGsm", 1, " PROG PL Mch GSM", frame("PRG_TD_MPL_G", kGsm)},
    {"HchGsm", 2, " PROG PL Hch GSM", frame("PRG_TD_HPL_G", kGsm)},
    {"LchGsm", 3, " PROG PL Lch GSM", frame("PRG_TD_LPL_G", kGsm)},
    {"AllDcs", 4, " PROG PL ALL CH DCS", frame("PRG_TD_APL_D", times(kDcs, 5))},
    {"MchDcs", 5, " PROG PL Mch DCS", frame("PRG_TD_MPL_D", kDcs)},
    {"HchDcs", 6, " PROG PL Hch DCS", frame("PRG_TD_HPL_D", kDcs)},
    {"LchDcs", 7, " PROG PL Lch DCS", frame("PRG_TD_LPL_D", kDcs)},
    {"TchDcsAsLabelled", 8, " PROG PL Tch DCS", frame("PRG_TD_TPL_D", kDcs)},
    {"BchDcsAsLabelled", 9, " PROG PL Bch DCS", frame("PRG_TD_BPL_D", kDcs)},
};

INSTANTIATE_TEST_SUITE_P(Rows, GroupRowTest, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& i) { return std::string(i.param.name); });

class GroupTest : public testing::TrimRig {};

// The EV goes into every data byte of both frames, whatever an earlier
// command left in the send buffer.
TEST_F(GroupTest, EvFillsEveryLevelOfBothBands) {
  up();
  sfa_.load_send_data(Bytes(sfa_.send_buffer().size(), 0xEE));
  ScreenAt prompt(clock_, screen_, in(150));
  keys_.press(key::kSpace).type("300").press(key::kEnter);
  trim_.exec_tdat_group(10);

  EXPECT_EQ(sent(), (std::vector<Bytes>{frame("PRG_TD_APL_G", Bytes(45, 44)), frame("PRG_TD_APL_D", Bytes(80, 44))}));
  ASSERT_TRUE(prompt.taken());
  EXPECT_EQ(prompt.text(22, 40, 61), " INPUT EV [0-255][   ]");
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

// Every group written is a trim_write event of the session record, the EV's
// frames with the value as typed.
TEST_F(GroupTest, EachGroupWrittenIsRecorded) {
  const std::filesystem::path dir = testing::fresh_test_dir("kr7q-trim-rec");
  testing::record_into(records_, dir);
  up();
  keys_.press(key::kSpace);
  trim_.exec_tdat_group(1);
  keys_.press(key::kSpace).type("300").press(key::kEnter);
  trim_.exec_tdat_group(10);

  std::vector<std::string> writes;
  for (const nlohmann::json& e : testing::record_events(records_.session.path())) {
    if (e["event"] == "trim_write")
      writes.push_back(e["item"].get<std::string>() + " | " + e["value"].get<std::string>() + " | " +
                       e["result"].get<std::string>() + " | " + e["bytes"].get<std::string>().substr(0, 11));
  }
  // The bytes are those of the frame sent (its first four here).
  const auto head = [](const char* c, size_t n) { return testing::hex(frame(c, Bytes(n, 0))).substr(0, 11); };
  EXPECT_EQ(writes, (std::vector<std::string>{"PRG_TD_MPL_G | built-in values | ack | " + head("PRG_TD_MPL_G", 15),
                                              "PRG_TD_APL_G | EV 300 | ack | " + head("PRG_TD_APL_G", 45),
                                              "PRG_TD_APL_D | EV 300 | ack | " + head("PRG_TD_APL_D", 80)}));
  std::filesystem::remove_all(dir);
}

// Esc at the EV prompt sends nothing and leaves the prompt in the pane.
TEST_F(GroupTest, EvLeftWithEscSendsNothing) {
  up();
  keys_.press(key::kSpace).type("12").press(key::kEsc);
  trim_.exec_tdat_group(10);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(screen_.text(22, 40, 61), " INPUT EV [0-255][12 ]");
}

// An EV that is not a number writes no power level of either band.
TEST_F(GroupTest, EvThatIsNotANumberSendsNothing) {
  up();
  ScreenAt refusal(clock_, screen_, in(2000));
  keys_.press(key::kSpace).type("7x").press(key::kEnter);
  keys_.at(in(3000), key::kSpace);
  trim_.exec_tdat_group(10);
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(refusal.taken());
  EXPECT_NE(refusal.pane().find(" NOT A NUMBER: 7x|  NOTHING SENT|"), std::string::npos) << refusal.pane();
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

// A refused GSM frame is shown and the DCS frame is not sent.
TEST_F(GroupTest, EvStopsAfterARefusedGsmFrame) {
  up();
  devices_.profile().nak["PRG_TD_APL_G"] = 0x01;
  ScreenAt box(clock_, screen_, in(3000));
  keys_.press(key::kSpace).type("7").press(key::kEnter).press(key::kSpace, 5000);
  trim_.exec_tdat_group(10);
  EXPECT_EQ(sent(), std::vector<Bytes>{frame("PRG_TD_APL_G", Bytes(45, 7))});
  ASSERT_TRUE(box.taken());
  EXPECT_EQ(box.text(12, 34, 47), " NACK receive ");
  EXPECT_EQ(box.pane(), "|  PROG PL Mch Lch Hch|| INPUT EV [0-255][7  ]|");
}

// Esc as the confirming key backs out: no group is written (not even the EV
// entry's prompt opens), and the routine says it did not run.
TEST_F(GroupTest, EscAtTheConfirmingKeyWritesNothing) {
  up();
  for (int row : {0, 9, 10}) {
    keys_.press(key::kEsc);
    EXPECT_FALSE(trim_.exec_tdat_group(row)) << "row " << row;
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

// While the confirming key is awaited the pane says what it does; with F9
// the routine stops untouched and writes nothing.
TEST_F(GroupTest, ThePaneSaysWhatTheConfirmingKeyDoes) {
  up();
  struct Row {
    int row;
    const char* first;
  } rows[] = {{0, " ANY KEY WRITES THE BUILT-IN TABLE"}, {10, " ANY KEY ASKS FOR THE EV"}};
  cons_.stop_on({kc::F(9)});
  for (const Row& r : rows) {
    std::string pane;
    testing::CallAt look(clock_, clock_.now_ms() + 50, [&] { pane = testing::pane_text(screen_); });
    keys_.press(key::F(9), 100);
    try {
      trim_.exec_tdat_group(r.row);
      ADD_FAILURE() << "F9 confirmed row " << r.row;
    } catch (const KeyStop& stop) {
      EXPECT_TRUE(stop.untouched);
    }
    cons_.unwind();
    EXPECT_EQ(pane, std::string("| ") + r.first + "|  Esc CANCELS, F9 POWERS OFF||");
  }
  EXPECT_TRUE(sent().empty());
}

// On a two-byte handset the group write widens the whole group: 45 values become
// 90 bytes, and each reads back as the value written.
TEST_F(GroupTest, TwoByteHandsetGetsTheGroupWidened) {
  up(testing::kTwoByteType);
  keys_.press(key::kSpace);
  trim_.exec_tdat_group(0);
  const std::vector<Bytes> s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].size(), 94u);
  EXPECT_EQ(s[0][2], 0x5B);
  EXPECT_EQ(Bytes(s[0].begin() + 4, s[0].begin() + 6), (Bytes{0x84, 0x02})) << "161 x 4";
  EXPECT_EQ(Bytes(s[0].end() - 2, s[0].end()), (Bytes{0x44, 0x01})) << "81 x 4";

  // The EV into both bands: all 80 DCS levels as pairs still fit one frame
  // (count A1, 164 bytes).
  forget();
  keys_.press(key::kSpace).type("300").press(key::kEnter);
  trim_.exec_tdat_group(10);
  Bytes gsm = {0x00, 0x80, 0x5B, 0xA3}, dcs = {0x00, 0x80, 0xA1, 0xA3};
  for (int i = 0; i < 45; ++i) gsm.insert(gsm.end(), {0xB0, 0x00});  // 44 x 4
  for (int i = 0; i < 80; ++i) dcs.insert(dcs.end(), {0xB0, 0x00});
  EXPECT_EQ(sent(), (std::vector<Bytes>{gsm, dcs}));
}

}  // namespace
}  // namespace kr7q
