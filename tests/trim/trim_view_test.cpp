// The trim view (F7) on the simulated handset: every row of every view in both
// value forms, the other values' texts, and a read that fails midway.
#include <gtest/gtest.h>

#include <cstdio>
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

// A read as it goes on the wire: the dictionary prefix, nothing after it.
Bytes read_frame(const std::string& command) {
  const int i = find_command(command.c_str());
  EXPECT_GE(i, 0) << command;
  if (i < 0) return {};
  uint8_t buf[16];
  const int n = prefix_bytes(gsm_hh[i].useri, buf, sizeof buf);
  return Bytes(buf, buf + n);
}

// One power-level row as the view must print it.
struct PlRow {
  std::string command;  // GET_TD_...
  std::string prg;      // PRG_TD_...
  int col, row;
  std::string text;
  int value;
};

// The rows of group `letter` of one band, each with a value of its own.
std::vector<PlRow> pl_rows(char letter, bool dcs) {
  std::vector<PlRow> out;
  const int first = dcs ? 0 : 5, last = dcs ? 15 : 19;
  for (int n = first; n <= last; ++n) {
    const std::string name = std::string(1, letter) + "PL" + std::to_string(n) + (dcs ? "_D" : "_G");
    const int value = (n * 13 + letter + (dcs ? 100 : 0)) % 256;
    char text[40];
    std::snprintf(text, sizeof text, "%-6s%s = %3d", ("PL" + std::to_string(n)).c_str(), dcs ? "DCS" : "GSM", value);
    out.push_back({"GET_TD_" + name, "PRG_TD_" + name, dcs ? 62 : 43, dcs ? n + 4 : n - 1, text, value});
  }
  return out;
}

struct ViewCase {
  const char* name;
  int view;
  std::vector<PlRow> rows;  // in reading order
  int box_x, box_dx;
  const char* title;
  int title_x;
  const char* type;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

std::vector<PlRow> both(char letter) {
  std::vector<PlRow> r = pl_rows(letter, false);
  for (const PlRow& d : pl_rows(letter, true)) r.push_back(d);
  return r;
}

class TrimViewTest : public testing::TrimRig {};
class ScriptedViewTest : public testing::BenchRig {};

class PowerLevelViewTest : public testing::TrimRig, public ::testing::WithParamInterface<ViewCase> {};

// A power-level view reads its GSM and DCS levels in order and prints each at
// its place; a two-byte handset shows the same numbers as a one-byte one.
TEST_P(PowerLevelViewTest, ShowsEveryLevelAtItsPlace) {
  const ViewCase& c = GetParam();
  up(c.type);
  for (const PlRow& r : c.rows) program(r.prg, {static_cast<uint8_t>(r.value)});
  forget();
  ScreenAt shown(clock_, screen_, in(4000));
  keys_.press(key::kSpace, 5000);
  trim_.exec_tdat_view(c.view);

  std::vector<Bytes> reads;
  for (const PlRow& r : c.rows) reads.push_back(read_frame(r.command));
  EXPECT_EQ(sent(), reads);
  ASSERT_TRUE(shown.taken());
  const Screen& s = shown.shot();
  EXPECT_EQ(s.cell(c.box_x, 3).ch, 0xC9) << "box at its top left";
  EXPECT_EQ(s.cell(c.box_x + c.box_dx - 1, 20).ch, 0xBC) << "18 rows high";
  EXPECT_EQ(s.text(3, c.title_x, c.title_x + static_cast<int>(std::string(c.title).size()) - 1), c.title);
  for (const PlRow& r : c.rows) {
    EXPECT_EQ(s.text(r.row, r.col, r.col + static_cast<int>(r.text.size()) - 1), r.text) << r.command;
  }
  EXPECT_EQ(s.text(24, 1, 31), "                    HIT ANY KEY");
  // Closed again: the box's area is back to the blank grid, the pane empty.
  EXPECT_EQ(screen_.text(4, c.box_x, 79), std::string(80 - c.box_x, ' '));
  EXPECT_EQ(testing::pane_text(screen_), "||||");
}

std::vector<ViewCase> view_cases() {
  std::vector<ViewCase> out;
  for (const char* type : {testing::kOneByteType, testing::kTwoByteType}) {
    const bool two = type == testing::kTwoByteType;
    out.push_back({two ? "Mch_TwoByte" : "Mch_OneByte", 0, both('M'), 41, 39, " M ch ", 58, type});
    out.push_back({two ? "Hch_TwoByte" : "Hch_OneByte", 1, both('H'), 41, 39, " H ch ", 58, type});
    out.push_back({two ? "Lch_TwoByte" : "Lch_OneByte", 2, both('L'), 41, 39, " L ch ", 58, type});
    out.push_back({two ? "Tch_TwoByte" : "Tch_OneByte", 3, pl_rows('T', true), 60, 20, " T ch ", 67, type});
    out.push_back({two ? "Bch_TwoByte" : "Bch_OneByte", 4, pl_rows('B', true), 60, 20, " Bch ", 67, type});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Views, PowerLevelViewTest, ::testing::ValuesIn(view_cases()),
                         [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

// The other values: bytes, signed words and the IQ gain texts.
TEST_F(TrimViewTest, OtherValuesViewShowsEachTextAtItsPlace) {
  up(testing::kTwoByteType);
  const struct {
    const char* prg;
    Bytes value;
    int col, row;
    const char* text;
  } rows[] = {
      {"PRG_TD_IQG_G", {4}, 37, 4, "IQCH GAIN GSM   =  0.00dB"},
      {"PRG_TD_IQG_D", {6}, 37, 5, "QCH GAIN DCS    = -0.50dB"},
      {"PRG_TD_IOFT_G", {200}, 37, 6, "ICH OFFSET GSM  = 200"},
      {"PRG_TD_QOFT_G", {1}, 37, 7, "QCH OFFSET GSM  = 1"},
      {"PRG_TD_IOFT_D", {2}, 37, 8, "ICH OFFSET DCS  = 2"},
      {"PRG_TD_QOFT_D", {255}, 37, 9, "QCH OFFSET DCS  = 255"},
      {"PRG_TD_BATT", {0}, 37, 10, "BAT TEMP        = 0"},
      {"PRG_TD_BATHI", {0x68, 0x10}, 37, 11, "BAT VOLT HI     = 4200"},
      {"PRG_TD_BATLO", {0xD2, 0x04}, 37, 12, "BAT VOLT LO     = 1234"},
      {"PRG_TD_DAREF", {0xFF, 0xFF}, 37, 13, "DAC REF         = -1  RSSI Comp GSM = 13"},
      {"PRG_TD_DELTAV", {3}, 37, 14, "DELTA V         = 3"},
      {"PRG_TD_VIGNORE", {4}, 37, 15, "V INORE         = 4"},
      {"PRG_TD_COMPO", {5}, 37, 16, "COMP OFFSET     = 5"},
      {"PRG_TD_AFC", {6}, 37, 17, "AFC OFFSET      = 6"},
      {"PRG_TD_RTC", {0x0F, 0x27}, 37, 18, "RTC COMP        = 9999"},
      {"PRG_TD_LCDC", {7}, 37, 19, "LCD CONTRAST    = 7"},
      {"PRG_TD_RSSIL_G", {10}, 59, 10, "RSSI Lch GSM  = 10"},
      {"PRG_TD_RSSIM_G", {11}, 59, 11, "RSSI Mch GSM  = 11"},
      {"PRG_TD_RSSIH_G", {12}, 59, 12, "RSSI Hch GSM  = 12"},
      {"PRG_TD_RSSIC_G", {13}, 59, 13, "RSSI Comp GSM = 13"},
      {"PRG_TD_RSSIB_D", {14}, 59, 14, "RSSI Bch DCS  = 14"},
      {"PRG_TD_RSSIL_D", {15}, 59, 15, "RSSI Lch DCS  = 15"},
      {"PRG_TD_RSSIM_D", {16}, 59, 16, "RSSI Mch DCS  = 16"},
      {"PRG_TD_RSSIH_D", {17}, 59, 17, "RSSI Hch DSC  = 17"},
      {"PRG_TD_RSSIT_D", {18}, 59, 18, "RSSI Tch DCS  = 18"},
      {"PRG_TD_RSSIC_D", {19}, 59, 19, "RSSI Comp DSC = 19"},
  };
  for (const auto& r : rows) program(r.prg, r.value);
  forget();
  ScreenAt shown(clock_, screen_, in(4000));
  keys_.press(key::kSpace, 5000);
  trim_.exec_tdat_view(5);

  EXPECT_EQ(sent().size(), std::size(rows)) << "one read a row";
  ASSERT_TRUE(shown.taken());
  EXPECT_EQ(shown.shot().cell(35, 3).ch, 0xC9);
  EXPECT_EQ(shown.shot().cell(79, 20).ch, 0xBC);
  EXPECT_EQ(shown.text(3, 36, 78), std::string(43, '\xCD')) << "no title";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prg);
    EXPECT_EQ(shown.text(r.row, r.col, r.col + static_cast<int>(std::string(r.text).size()) - 1), r.text);
  }
}

// Codes 0 to 7 name the reduced channel, 8 and above are over the range.
TEST_F(TrimViewTest, IqGainCodesShowTheirTexts) {
  up();
  const struct {
    uint8_t code;
    const char* gsm;
    const char* dcs;
  } cases[] = {
      {0, "IQCH GAIN GSM   =  0.00dB", "IQCH GAIN DCS   =  0.00dB"},
      {4, "IQCH GAIN GSM   =  0.00dB", "IQCH GAIN DCS   =  0.00dB"},
      {7, "QCH GAIN GSM    = -0.75dB", "QCH GAIN DCS    = -0.75dB"},
      {8, "IQCH GAIN GSM   =    OVER", "IQCH GAIN DCS   =    OVER"},
      {255, "IQCH GAIN GSM   =    OVER", "IQCH GAIN DCS   =    OVER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.code});
    program("PRG_TD_IQG_G", {c.code});
    program("PRG_TD_IQG_D", {c.code});
    ScreenAt shown(clock_, screen_, in(4000));
    keys_.press(key::kSpace, 5000);
    trim_.exec_tdat_view(5);
    ASSERT_TRUE(shown.taken());
    EXPECT_EQ(shown.text(4, 37, 61), c.gsm);
    EXPECT_EQ(shown.text(5, 37, 61), c.dcs);
  }
  EXPECT_STREQ(TrimData::iq_gain_text(false, 1), "ICH GAIN GSM    = -0.25dB");
  EXPECT_STREQ(TrimData::iq_gain_text(true, 3), "ICH GAIN DCS    = -0.75dB");
}

struct FailCase {
  const char* name;
  bool time_out;  // else a NAK
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailedReadTest : public testing::TrimRig, public ::testing::WithParamInterface<FailCase> {};

// The first read that fails ends the list: the rows shown stay, no result box,
// no further reads, then HIT ANY KEY.
TEST_P(FailedReadTest, EndsTheViewQuietly) {
  up();
  if (GetParam().time_out)
    devices_.profile().no_answer.insert("GET_TD_MPL3_D");
  else
    devices_.profile().nak["GET_TD_MPL3_D"] = 0x01;
  ScreenAt shown(clock_, screen_, in(15000));
  keys_.press(key::kSpace, 20000);
  trim_.exec_tdat_view(0);

  const std::vector<Bytes> s = sent();
  ASSERT_EQ(s.size(), 15u + 4u) << "15 GSM reads, DCS PL0 to PL3";
  EXPECT_EQ(s.back(), read_frame("GET_TD_MPL3_D"));
  ASSERT_TRUE(shown.taken());
  EXPECT_EQ(shown.text(4, 43, 57), "PL5   GSM = 161");
  EXPECT_EQ(shown.text(18, 43, 57), "PL19  GSM =  81");
  EXPECT_EQ(shown.text(6, 62, 76), "PL2   DCS = 145");
  for (int row = 7; row <= 19; ++row) EXPECT_EQ(shown.text(row, 62, 76), std::string(15, ' ')) << row;
  EXPECT_NE(shown.shot().cell(30, 11).ch, 0xC9) << "no result box";
  EXPECT_NE(shown.text(12, 34, 47), " NACK receive ");
  EXPECT_NE(shown.text(12, 34, 44), " Time Out. ");
  EXPECT_EQ(shown.text(24, 1, 31), "                    HIT ANY KEY");
}

INSTANTIATE_TEST_SUITE_P(Reads, FailedReadTest,
                         ::testing::Values(FailCase{"Nak", false}, FailCase{"TimeOut", true}),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

// Words are signed 16-bit numbers. (Printed in full here, where the reads end
// before the RSSI column is written over their row.)
TEST_F(ScriptedViewTest, WordsAreSigned) {
  open_link();
  TrimData trim(bench_);
  for (const char* c : {"GET_TD_IQG_G", "GET_TD_IQG_D", "GET_TD_IOFT_G", "GET_TD_QOFT_G", "GET_TD_IOFT_D",
                        "GET_TD_QOFT_D", "GET_TD_BATT"})
    devices_.reply_to(read_frame(c), testing::answer_frame({200}));
  devices_.reply_to(read_frame("GET_TD_BATHI"), testing::answer_frame({0x00, 0x80}));
  devices_.reply_to(read_frame("GET_TD_BATLO"), testing::answer_frame({0xFF, 0x7F}));
  devices_.reply_to(read_frame("GET_TD_DAREF"), testing::nak_frame(0x01));
  cons_.win_open(35, 3, 45, 18);
  EXPECT_EQ(trim.read_view_rows(5), 9);
  EXPECT_EQ(screen_.text(10, 37, 58), "BAT TEMP        = 200 ");
  EXPECT_EQ(screen_.text(11, 37, 61), "BAT VOLT HI     = -32768 ");
  EXPECT_EQ(screen_.text(12, 37, 60), "BAT VOLT LO     = 32767 ");
}

// An answer that carries fewer value bytes than its row needs shows nothing
// left over from an older frame: the list ends there as on a failed read.
TEST_F(ScriptedViewTest, AnswerWithoutItsValueEndsTheView) {
  open_link();
  TrimData trim(bench_);
  devices_.reply_to(read_frame("GET_TD_IQG_G"), testing::answer_frame({1}));
  devices_.reply_to(read_frame("GET_TD_IQG_D"), testing::answer_frame({2}));
  devices_.reply_to(read_frame("GET_TD_IOFT_G"), testing::answer_frame({0x34, 0x12}));
  devices_.reply_to(read_frame("GET_TD_QOFT_G"), testing::kAck);  // no value at all
  cons_.win_open(35, 3, 45, 18);
  EXPECT_EQ(trim.read_view_rows(5), 3);
  EXPECT_EQ(screen_.text(6, 37, 57), "ICH OFFSET GSM  = 52 ") << "the first byte of a longer answer";
  EXPECT_EQ(screen_.text(7, 37, 57), std::string(21, ' '));
  EXPECT_EQ(devices_.frames().size(), 4u);
}

}  // namespace
}  // namespace kr7q
