#include "link/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/command_list.h"

namespace kr7q {
namespace {

// Decodes a row's prefix text with the production decoder, so the tests compare bytes and not
// spelling: "008003f1" and "008003F1" count as equal. The longest prefixes spelled out here are
// the 20-byte control frames, well inside the 64-byte buffer. The blank terminator gives an empty
// vector, so code that indexes the result must leave that row out.
std::vector<uint8_t> bytes_of(const GSM_HH_CODE& e) {
  uint8_t buf[64] = {};
  const int n = prefix_bytes(e.useri, buf, static_cast<int>(sizeof buf));
  return std::vector<uint8_t>(buf, buf + n);
}

// Parses the expected bytes independently of prefix_bytes, so a decoding error cannot cancel
// itself out on both sides of a comparison. Spaces are skipped wherever a pair could begin; "00 80
// 02" gives three bytes. The digits of one byte must stand together, and a single digit left at
// the end is ignored.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') { ++i; continue; }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Finds a row by name, without regard to case; for a name that occurs twice this is the first row.
// A missing name records a failure and returns the terminator instead of indexing with -1, so the
// calling test carries on and can report its other rows too.
const GSM_HH_CODE& entry(const char* name) {
  const int i = find_command(name);
  EXPECT_GE(i, 0) << name;
  return gsm_hh[i < 0 ? kGsmHhEntries - 1 : static_cast<size_t>(i)];
}

// True when the name begins with KEY_M or KEY_B: rfind with position 0 can match only at the
// start. The bare names KEY_M and KEY_B count as well as longer ones such as KEY_M_P.
bool is_key_event(const std::string& name) { return name.rfind("KEY_M", 0) == 0 || name.rfind("KEY_B", 0) == 0; }

// The one command-name matcher: case of a-z only, whole names only.
TEST(Dictionary, CommandNamesMatchIgnoringCaseAndWhole) {
  const struct {
    std::string name;
    const char* command;
    bool same;
  } rows[] = {
      {"SAVE_TRIM_DATA", "SAVE_TRIM_DATA", true}, {"save_trim_data", "SAVE_TRIM_DATA", true},
      {"Prg_Td_Apl_G", "PRG_TD_APL_G", true},     {"SAVE_TRIM", "SAVE_TRIM_DATA", false},
      {"SAVE_TRIM_DATAX", "SAVE_TRIM_DATA", false}, {"", "", true},
      {"", "TERM_TEST", false},                   {std::string("TERM_TEST\0", 10), "TERM_TEST", false},
      {"TERM-TEST", "TERM_TEST", false},          {"\xe9", "\xc9", false},  // no folding outside a-z
  };
  for (const auto& r : rows) EXPECT_EQ(same_command_name(r.name, r.command), r.same) << r.name << " / " << r.command;
}

TEST(Dictionary, EndsWithTheTerminatorAndNoEarlierNameStartsWithHash) {
  const GSM_HH_CODE& t = gsm_hh[kGsmHhEntries - 1];
  EXPECT_STREQ(t.inst, "#");
  EXPECT_STREQ(t.useri, "        ");
  EXPECT_EQ(t.dlen, 0);
  EXPECT_EQ(t.resp, 0);
  EXPECT_EQ(t.wait, 0);
  // The bound i + 1 < kGsmHhEntries leaves out the terminator, here and in the other loops that
  // need real commands. A real name beginning with '#' could be mistaken for the end of the table.
  for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) {
    ASSERT_NE(gsm_hh[i].inst, nullptr);
    EXPECT_NE(gsm_hh[i].inst[0], '#') << i;
  }
}

// Pins names to row numbers across the whole table, so a row added, lost or moved shows up between
// two anchors. GET_TD_COMPO, PRG_TD_COMPO and GET_SIM_ID are each pinned at both of their
// positions, because their order decides which row a lookup returns.
TEST(Dictionary, AnchorsOfTheTableOrder) {
  const std::map<size_t, std::string> anchors = {
      {0, "KEY_M_P"},       {1, "KEY_B_P"},         {4, "GET_HW_REV"},    {16, "GET_SIM_ID"},
      {38, "PRG_TD_COMPO"}, {46, "GET_TD_COMPO"},   {145, "TEST_MODE_ACK"}, {181, "AGC+69"},
      {230, "AGC-29"},      {393, "GET_TD_MPL5_D"}, {457, "GET_TD_COMPO"}, {608, "PRG_TD_COMPO"},
      {677, "GET_SIM_ID"},  {708, "PRG_MEDIA"},     {715, "KEY_M"},       {737, "KEY_B"},
      {789, "ASIM_NET_LOCK"}, {790, "#"}};
  for (const auto& [index, name] : anchors) EXPECT_EQ(gsm_hh[index].inst, name) << index;
}

TEST(Dictionary, EveryPrefixIsHexPairsStartingWithZero) {
  for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) {
    const std::string p = gsm_hh[i].useri;
    SCOPED_TRACE(gsm_hh[i].inst);
    // Four digits are two bytes, the least that any command carries. ColumnStatistics reads the
    // second byte of each real row without checking the length and relies on this rule.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.size() % 2, 0u);
    EXPECT_EQ(p.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);
    EXPECT_EQ(p.substr(0, 2), "00");
    EXPECT_GE(gsm_hh[i].dlen, 0);
    // The limit is reached by PRG_GREETING, whose count byte 0x61 (97) covers one command byte and
    // 96 data bytes.
    EXPECT_LE(gsm_hh[i].dlen, 96);
  }
}

// Counts how often each value occurs in a column, so a slip in any row changes a total even if no
// other test names that row. The resp and wait totals each add up to 791 rows, terminator
// included; the channel totals add up to 790, because the terminator has no bytes. A new command
// must be added to all three.
TEST(Dictionary, ColumnStatistics) {
  std::map<int, int> resp, wait, channel;
  std::set<std::string> no_answer;
  for (size_t i = 0; i < kGsmHhEntries; ++i) {
    const GSM_HH_CODE& e = gsm_hh[i];
    ++resp[e.resp];
    ++wait[e.wait];
    if (e.resp == 0) no_answer.insert(e.inst);
    if (i + 1 < kGsmHhEntries) {
      const int ch = bytes_of(e)[1];
      ++channel[ch];
      // An equality between two conditions, so it works in both directions: a key event on another
      // channel fails, and so does any other command on channel 0x02.
      EXPECT_EQ(ch == 0x02, is_key_event(e.inst)) << e.inst;
    }
  }
  EXPECT_EQ(resp, (std::map<int, int>{{0, 52}, {1, 739}}));
  EXPECT_EQ(wait, (std::map<int, int>{{0, 1}, {2, 101}, {3, 685}, {4, 1}, {5, 2}, {100, 1}}));
  EXPECT_EQ(channel, (std::map<int, int>{{0x02, 46}, {0x80, 744}}));

  // Takes out the names that are not key events and yet have resp 0; erase returns 0, and the
  // check fails, if one was not there. What remains must be the 46 key events. With these six
  // names that makes 52, the total for resp 0 above, so no name among those rows occurs twice.
  for (const char* n : {"TEST_MODE_ACK", "TEST_MODE_ACK_7Q", "NORM_MODE_ACK", "NORM_MODE_ACK_7Q", "TERM_TEST", "#"})
    EXPECT_TRUE(no_answer.erase(n)) << n;
  EXPECT_EQ(no_answer.size(), 46u);
  for (const auto& n : no_answer) EXPECT_TRUE(is_key_event(n)) << n;

  // These four rows account for the single 4, both 5s and the single 100 in the wait totals above.
  EXPECT_EQ(entry("GET_ADIN1").wait, 5);
  EXPECT_EQ(entry("MEM_ERASE").wait, 5);
  EXPECT_EQ(entry("GET_CHECKSUM").wait, 4);
  EXPECT_EQ(entry("ULPD_GAUGING_TST").wait, 100);
}

// The third byte of a frame counts the bytes after it, so prefix length plus dlen should equal
// that count plus 3. PRG_TD_BATHI has five prefix bytes and dlen 2, which makes 7, and its count
// byte 4 plus 3 is also 7. The names that do not fit are listed exactly, so a new mismatch fails,
// and so does one that disappears.
TEST(Dictionary, OnlyNineEntriesDisagreeWithTheirCountByte) {
  std::set<std::string> irregular;
  for (size_t i = 0; i < kGsmHhEntries; ++i) {
    const std::vector<uint8_t> b = bytes_of(gsm_hh[i]);
    // A prefix shorter than three bytes has no count byte, so 0 is used in its place. The
    // terminator then compares 0 with 3, and PRG_MEDIA 2 + 32 with 3, which puts both on the
    // irregular list.
    const size_t wire = (b.size() >= 3 ? b[2] : 0) + 3u;
    if (b.size() + static_cast<size_t>(gsm_hh[i].dlen) != wire) irregular.insert(gsm_hh[i].inst);
  }
  EXPECT_EQ(irregular, (std::set<std::string>{"#", "GET_HW_REV", "GET_TD_MPL5_D", "PRG_MEDIA", "W_MM_DATA",
                                              "BL_EM_BLOCK", "PRG_RATE_BLOCK", "PRG_RATE_DATA",
                                              "PRG_GREET_NEW"}));
  // The block writes carry only start and channel; their count is the caller's.
  for (const char* n : {"PRG_MEDIA", "W_MM_DATA", "BL_EM_BLOCK", "PRG_RATE_BLOCK", "PRG_RATE_DATA", "PRG_GREET_NEW"})
    EXPECT_STREQ(entry(n).useri, "0080") << n;
}

// Groups row numbers by name and sorts the names that occur twice by whether their two rows agree.
// Swapping two equal rows changes nothing on the wire, but swapping two differing ones changes
// what a lookup by name sends or how its columns read.
TEST(Dictionary, DuplicateNamesAndWhichEntryWins) {
  std::map<std::string, std::vector<size_t>> where;
  for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) where[gsm_hh[i].inst].push_back(i);
  std::set<std::string> equal, differing;
  for (const auto& [name, at] : where) {
    if (at.size() == 1) continue;
    ASSERT_EQ(at.size(), 2u) << name;
    // Row numbers were collected in rising order, so at[0] is the earlier row, and the lookup must
    // return that one.
    EXPECT_EQ(find_command(name.c_str()), static_cast<int>(at[0])) << name;
    const GSM_HH_CODE &a = gsm_hh[at[0]], &b = gsm_hh[at[1]];
    const bool same = std::strcmp(a.useri, b.useri) == 0 && a.dlen == b.dlen && a.resp == b.resp && a.wait == b.wait;
    (same ? equal : differing).insert(name);
  }
  EXPECT_EQ(differing, (std::set<std::string>{"GET_TD_COMPO", "PRG_TD_COMPO", "GET_SIM_ID"}));
  EXPECT_EQ(equal, (std::set<std::string>{"SIM_ENAB_NET", "SIM_ENAB_SP", "SIM_ENAB_SIM", "SIM_ENAB_SUB",
                                          "SIM_ENAB_COR", "SIM_ENAB_CUS", "SIM_ENAB_BAT", "SIM_ENAB_RAN",
                                          "SIM_CHK_SKIP", "SIM_CHK_NRML", "SIM_DEFINE"}));

  // The winners; the later entries stay unreachable.
  EXPECT_EQ(bytes_of(entry("GET_TD_COMPO")), hex("00 80 02 A0 D6"));
  EXPECT_EQ(bytes_of(entry("PRG_TD_COMPO")), hex("00 80 03 A1 D6"));
  EXPECT_EQ(entry("PRG_TD_COMPO").dlen, 1);
  EXPECT_EQ(entry("GET_SIM_ID").wait, 3);
  // The later rows can be reached only by number, so they are read through the collected positions
  // and not through entry(). The GET_SIM_ID rows differ in wait, 3 in the first and 2 in the
  // second.
  EXPECT_EQ(bytes_of(gsm_hh[where["GET_TD_COMPO"][1]]), hex("00 80 02 A0 D7"));
  EXPECT_EQ(bytes_of(gsm_hh[where["PRG_TD_COMPO"][1]]), hex("00 80 03 A1 D7"));
  EXPECT_EQ(gsm_hh[where["GET_SIM_ID"][1]].wait, 2);
}

// One expected row. The prefix is written with spaces for reading and goes through hex(), while
// the table's own text has none.
struct Frame {
  const char* name;
  const char* prefix;  // bytes in frame order
  int dlen, resp, wait;
};

// Compares every column of each named row. The checks do not stop the test, so one run reports all
// wrong rows, and the trace adds the command's name to each failure.
void expect_frames(const std::vector<Frame>& cases) {
  for (const Frame& c : cases) {
    SCOPED_TRACE(c.name);
    const GSM_HH_CODE& e = entry(c.name);
    EXPECT_EQ(bytes_of(e), hex(c.prefix));
    EXPECT_EQ(e.dlen, c.dlen);
    EXPECT_EQ(e.resp, c.resp);
    EXPECT_EQ(e.wait, c.wait);
  }
}

// Literal samples, mostly from the ends and the irregular members of each family. The next test
// computes its expected bytes by formula; these fixed values catch a mistake in such a formula
// that a table edited to match would hide.
TEST(Dictionary, FamiliesByteValues) {
  expect_frames({
      // trim data, read and program
      {"GET_TD_LPL5_G", "00 80 02 A0 00", 0, 1, 3},
      {"GET_TD_LPL19_G", "00 80 02 A0 0E", 0, 1, 3},
      {"GET_TD_MPL5_G", "00 80 02 A0 10", 0, 1, 3},
      {"GET_TD_HPL19_G", "00 80 02 A0 2E", 0, 1, 3},
      {"GET_TD_BPL0_D", "00 80 02 A0 30", 0, 1, 3},
      {"GET_TD_LPL15_D", "00 80 02 A0 4F", 0, 1, 3},
      {"GET_TD_MPL0_D", "00 80 02 A0 50", 0, 1, 3},
      {"GET_TD_MPL5_D", "00 80 02 A0 55", 2, 1, 3},
      {"GET_TD_HPL0_D", "00 80 02 A0 60", 0, 1, 3},
      {"GET_TD_TPL15_D", "00 80 02 A0 7F", 0, 1, 3},
      {"GET_TD_IOFT_G", "00 80 02 A0 80", 0, 1, 3},
      {"GET_TD_IQG_D", "00 80 02 A0 85", 0, 1, 3},
      {"GET_TD_IQG", "00 80 02 A0 82", 0, 1, 3},
      {"GET_TD_RSSIL_G", "00 80 02 A0 90", 0, 1, 3},
      {"GET_TD_RSSIT_D", "00 80 02 A0 A4", 0, 1, 3},
      {"GET_TD_AFC", "00 80 02 A0 C2", 0, 1, 3},
      {"GET_TD_VIGNORE", "00 80 02 A0 D5", 0, 1, 3},
      {"GET_TD_TIMEO", "00 80 02 A0 D6", 0, 1, 3},
      {"GET_TD_DASTP", "00 80 02 A0 D7", 0, 1, 3},
      {"GET_TD_LCDC", "00 80 02 A0 E2", 0, 1, 3},
      {"PRG_TD_LPL5_G", "00 80 03 A1 00", 1, 1, 3},
      {"PRG_TD_MPL10_G", "00 80 03 A1 15", 1, 1, 3},
      {"PRG_TD_TPL15_D", "00 80 03 A1 7F", 1, 1, 3},
      {"PRG_TD_IOFT_G", "00 80 03 A1 80", 1, 1, 3},
      {"PRG_TD_RSSIC_D", "00 80 03 A1 C1", 1, 1, 3},
      {"PRG_TD_BATT", "00 80 03 A1 D0", 1, 1, 3},
      {"PRG_TD_BATHI", "00 80 04 A1 D1", 2, 1, 3},
      {"PRG_TD_BATLO", "00 80 04 A1 D2", 2, 1, 3},
      {"PRG_TD_DAREF", "00 80 04 A1 D3", 2, 1, 3},
      {"PRG_TD_RTC", "00 80 04 A1 E1", 2, 1, 3},
      {"PRG_TD_DASTEP", "00 80 03 A1 D7", 1, 1, 3},
      {"PRG_TD_LCDC", "00 80 03 A1 E2", 1, 1, 3},
      // transmit power level and data pattern
      {"SET_PL0", "00 80 02 72 00", 0, 1, 3},
      {"SET_PL5", "00 80 02 72 05", 0, 1, 3},
      {"SET_PL19", "00 80 02 72 13", 0, 1, 3},
      {"SET_PL_OFF", "00 80 02 72 FF", 0, 1, 3},
      {"TX_DAT_OFF", "00 80 02 73 00", 0, 1, 3},
      {"TX_DAT_NR", "00 80 02 73 03", 0, 1, 3},
      {"TX_DAT_AR", "00 80 02 73 04", 0, 1, 3},
      // receiver gain
      {"AGC+69", "00 80 03 74 31 01", 0, 1, 3},
      {"AGC+35", "00 80 03 74 20 01", 0, 1, 3},
      {"AGC+1", "00 80 03 74 0F 01", 0, 1, 3},
      {"AGC-1", "00 80 03 74 0E 01", 0, 1, 3},
      {"AGC-29", "00 80 03 74 00 01", 0, 1, 3},
      // volumes
      {"SP1_VOL_0", "00 80 03 82 00 00", 0, 1, 3},
      {"SP1_VOL_12", "00 80 03 82 00 0C", 0, 1, 3},
      {"SP2_VOL_5", "00 80 03 82 01 05", 0, 1, 3},
      {"MIC_VOL_0", "00 80 03 82 02 00", 0, 1, 3},
      {"MIC_VOL_24", "00 80 03 82 02 18", 0, 1, 3},
      {"SIDE_VOL_7", "00 80 03 82 03 07", 0, 1, 3},
      // audio path
      {"PATH_MO_SO", "00 80 03 81 00 00", 0, 1, 3},
      {"PATH_MI_SE", "00 80 03 81 01 02", 0, 1, 3},
      {"PATH_MH_SH", "00 80 03 81 03 04", 0, 1, 3},
      {"PATH_ME_SD", "00 80 03 81 02 03", 0, 1, 3},
      // key events: press, and release = code + 0x40
      {"KEY_M_P", "00 02 01 3A", 0, 0, 3},
      {"KEY_B_P", "00 02 01 7A", 0, 0, 3},
      {"KEY_M_1", "00 02 01 21", 0, 0, 3},
      {"KEY_M_9", "00 02 01 29", 0, 0, 3},
      {"KEY_M_0", "00 02 01 2A", 0, 0, 3},
      {"KEY_M_SEND", "00 02 01 34", 0, 0, 3},
      {"KEY_B_SEND", "00 02 01 74", 0, 0, 3},
      {"KEY_B_HASH", "00 02 01 6C", 0, 0, 3},
      {"KEY_B_KSOFT", "00 02 01 78", 0, 0, 3},
      // control outputs: whole 20-byte frames
      {"CONTRL_ALL_OFF_7Q", "00 80 11 C1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0, 1, 3},
      {"CONTRL_LBLU_ON_7Q", "00 80 11 C1 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00", 0, 1, 3},
      {"CONTRL_PA_GATE_ON", "00 80 11 C1 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00", 0, 1, 3},
      {"CONTRL_ALL_ON_7Q", "00 80 11 C1 01 01 01 01 01 01 01 01 01 04 01 01 01 01 01 01", 0, 1, 3},
      {"CONTRL_ALL_LED_7Q", "00 80 11 C1 00 00 01 00 00 01 00 00 00 04 00 00 00 00 01 00", 0, 1, 3},
  });
}

TEST(Dictionary, EveryMemberOfTheRegularFamilies) {
  // Whole families, not samples: a slip in one row of the table shows here.
  const char* groups[] = {"LPL", "MPL", "HPL"};
  for (int g = 0; g < 3; ++g)
    for (int level = 5; level <= 19; ++level) {
      const std::string suffix = std::string(groups[g]) + std::to_string(level) + "_G";
      // Each group takes a block of 16 ids, and level 5 is the first id in its block. HPL19 gives
      // 0x10 * 2 + 19 - 5 = 0x2E.
      const uint8_t id = static_cast<uint8_t>(0x10 * g + level - 5);
      EXPECT_EQ(bytes_of(entry(("GET_TD_" + suffix).c_str())), (std::vector<uint8_t>{0, 0x80, 2, 0xA0, id}));
      EXPECT_EQ(bytes_of(entry(("PRG_TD_" + suffix).c_str())), (std::vector<uint8_t>{0, 0x80, 3, 0xA1, id}));
    }
  // The order of this array sets the ids: BPL comes first and starts at 0x30, directly after the
  // blocks of the _G names. Levels start at 0 here, so all 16 ids of a block are used, up to TPL15
  // at 0x30 + 0x40 + 15 = 0x7F.
  const char* dcs[] = {"BPL", "LPL", "MPL", "HPL", "TPL"};
  for (int g = 0; g < 5; ++g)
    for (int level = 0; level <= 15; ++level) {
      const std::string suffix = std::string(dcs[g]) + std::to_string(level) + "_D";
      const uint8_t id = static_cast<uint8_t>(0x30 + 0x10 * g + level);
      EXPECT_EQ(bytes_of(entry(("GET_TD_" + suffix).c_str())), (std::vector<uint8_t>{0, 0x80, 2, 0xA0, id}));
      EXPECT_EQ(bytes_of(entry(("PRG_TD_" + suffix).c_str())), (std::vector<uint8_t>{0, 0x80, 3, 0xA1, id}));
      EXPECT_EQ(entry(("PRG_TD_" + suffix).c_str()).dlen, 1);
    }
  for (int pl = 0; pl <= 19; ++pl)
    EXPECT_EQ(bytes_of(entry(("SET_PL" + std::to_string(pl)).c_str())),
              (std::vector<uint8_t>{0, 0x80, 2, 0x72, static_cast<uint8_t>(pl)}));
  // Steps of 2 from 69 down to -29 give 50 names, which fill rows 181 to 230 of the anchors. The
  // value sent is (v + 29) / 2: 69 gives 49 (0x31), -1 gives 14 (0x0E) and -29 gives 0. As v is
  // always odd it is never 0, and the division is exact. The sign is added by hand because
  // to_string writes no plus.
  for (int v = 69; v >= -29; v -= 2) {
    const std::string name = std::string("AGC") + (v > 0 ? "+" : "-") + std::to_string(v > 0 ? v : -v);
    EXPECT_EQ(bytes_of(entry(name.c_str())),
              (std::vector<uint8_t>{0, 0x80, 3, 0x74, static_cast<uint8_t>((v + 29) / 2), 1}));
  }
  // sel is the byte that picks the output or input, and top is the highest step, counted from 0.
  // MIC therefore has 25 names, the last ending in 02 18.
  const struct { const char* name; int sel, top; } vols[] = {{"SP1", 0, 12}, {"SP2", 1, 5}, {"MIC", 2, 24}, {"SIDE", 3, 7}};
  for (const auto& v : vols)
    for (int n = 0; n <= v.top; ++n)
      EXPECT_EQ(bytes_of(entry((std::string(v.name) + "_VOL_" + std::to_string(n)).c_str())),
                (std::vector<uint8_t>{0, 0x80, 3, 0x82, static_cast<uint8_t>(v.sel), static_cast<uint8_t>(n)}));
  // A letter's position in its string is the code sent, so the order of the letters matters. H is
  // 3 for the first string but 4 for the second, which is why there are two. PATH_ME_SR comes out
  // as 02 03, the same bytes the samples expect for PATH_ME_SD.
  const std::string mic = "OIEH", spk = "OIERH";
  for (size_t m = 0; m < mic.size(); ++m)
    for (size_t s = 0; s < spk.size(); ++s)
      EXPECT_EQ(bytes_of(entry((std::string("PATH_M") + mic[m] + "_S" + spk[s]).c_str())),
                (std::vector<uint8_t>{0, 0x80, 3, 0x81, static_cast<uint8_t>(m), static_cast<uint8_t>(s)}));
}

// Covers rows outside the regular families, where no formula can supply the values. Some differ by
// very little: PRG_TD_APL_G and PRG_TD_APL_D share command A3 and are told apart by count and
// length, 0x2E with 45 bytes and 0x51 with 80. GET_PRD_TYP and GET_PROD_TYPE send the same bytes
// but wait 3 and 2. The prefix of TEST_MODE_ACK stops after the count, so its one data byte is the
// command byte itself.
TEST(Dictionary, CommandsInUseKeepTheirColumns) {
  expect_frames({
      {"NORM_MODE_ACK_7Q", "00 80 01 52", 0, 0, 3},   {"GET_HW_REV", "00 80 01 85", 1, 1, 3},
      {"GET_PRD_TYP", "00 80 01 88", 0, 1, 3},        {"PRG_PRD_TYP", "00 80 08 89", 7, 1, 3},
      {"ENAB_TI_SCR", "00 80 01 D9", 0, 1, 3},        {"PRG_CLOCK_TIME7Q", "00 80 07 DB", 6, 1, 3},
      {"BUZZ_TONE_OFF_7Q", "00 80 02 83 00", 0, 1, 3}, {"BUZZ_TONE_ON_7Q", "00 80 02 83 01", 0, 1, 3},
      {"ULPD_GAUGING_TST", "00 80 02 B7", 1, 1, 100}, {"DAC_DATA7Q", "00 80 04 D1", 3, 1, 3},
      {"PRG_MOBILE_VAR_7Q", "00 80 0B CB", 10, 1, 2}, {"GET_TRAN_DATA", "00 80 02 94 01", 0, 1, 2},
      {"TEST_MODE_ACK", "00 80 01", 1, 0, 3},         {"TERM_TEST", "00 80 01 23", 0, 0, 3},
      {"CHG_CH", "00 80 03 70", 2, 1, 3},             {"GET_ST_INFO", "00 80 02 96", 1, 1, 3},
      {"PRG_TD_DEF", "00 80 01 A2", 0, 1, 3},         {"PRG_TD_APL_G", "00 80 2E A3", 45, 1, 3},
      {"PRG_TD_APL_D", "00 80 51 A3", 80, 1, 3},      {"PRG_TD_TPL_D", "00 80 11 A8", 16, 1, 3},
      {"SAVE_TRIM_DATA", "00 80 01 AE", 0, 1, 3},     {"DMY_SIM_ENA", "00 80 02 B2 01", 0, 1, 3},
      {"MEM_ERASE", "00 80 01 C5", 0, 1, 5},          {"PRG_GREETING", "00 80 61 C7", 96, 1, 3},
      {"PRG_HKD_STATUS", "00 80 05 E4", 4, 1, 2},     {"PRG_HKD_RESET", "00 80 02 E2 00", 0, 1, 2},
      {"PRG_PHB_ENTRY", "00 80 28 E5", 39, 1, 3},     {"PRG_MEDIA", "00 80", 32, 1, 2},
      {"GET_PROD_TYPE", "00 80 01 88", 0, 1, 2},
  });
}

// Checks presence only; bytes and columns are left to the other tests. The list is kept by hand
// and nothing here ties it to the screens, so a name that a screen starts or stops sending has to
// be changed here as well. For long families it mostly names the end points.
TEST(Dictionary, EveryCommandTheScreensSendIsPresent) {
  const char* sent[] = {
      // test grid, power-up and main loop
      "INIT", "CHG_CH", "SET_PL0", "SET_PL19", "SET_PL_OFF", "TX_DAT_OFF", "TX_DAT_N0", "TX_DAT_N1", "TX_DAT_NR",
      "TX_DAT_AR", "CONTRL_PA_GATE_ON", "MEAS_RSSI", "AGC+69", "AGC+37", "AGC+35", "AGC+3", "AGC+1", "AGC-29",
      "SP_STOP", "SP_START", "PATH_MO_SO", "PATH_MH_SH", "TAM_P_OFF", "TAM_P_ON", "TAM_R_OFF", "TAM_R_ON",
      "BUZZ_TONE_OFF_7Q", "BUZZ_TONE_ON_7Q", "SIDE_VOL_0", "SIDE_VOL_7", "MIC_VOL_0", "MIC_VOL_24", "SP1_VOL_0",
      "SP1_VOL_12", "SP2_VOL_0", "SP2_VOL_5", "GET_KEY_ENA", "GET_KEY_DIS", "CONTRL_ALL_OFF_7Q", "CONTRL_ALL_LED_7Q",
      "CHK_LCD1_P1", "CHK_LCD1_P4", "SET_ERR_ENA", "SET_ERR_DIS", "DMY_SIM_ENA", "DMY_SIM_DIS", "TERM_TEST",
      "NORM_MODE_ACK_7Q", "TEST_MODE_ACK", "GET_SIM_STAT", "GET_CHK_S_00", "GET_CHK_S_01", "GET_CHK_S_02",
      "GET_SW_VER", "GET_IMEI", "GET_PNUM1", "GET_PNUM2", "GET_ST_INFO", "ENAB_TI_SCR", "SAVE_TRIM_DATA",
      "GET_PRD_TYP",
      // memory programming and view
      "MEM_ERASE", "PRG_GREETING", "PRG_LOCK_CON", "DAC_DATA7Q", "PRG_CALL_LIMIT", "PRG_PRD_TYP",
      "PRG_CLOCK_TIME7Q", "PRG_ULPD_STATUS", "SET_CHARGE_MODE", "GET_ADC", "STATUS", "GET_LOCK_CON", "GET_ERR",
      "GET_MOBILE_VAR_7Q", "GET_DSP_VER", "GET_EEPROM", "GET_CALL_LIMIT", "GET_PROD_TYPE", "GET_CONFIG",
      "GET_CLOCK_TIME7Q", "GET_SIM_ID", "GET_ULPD_STATUS", "ULPD_GAUGING_TST", "ULPD_WAKE_TST", "GET_CHARGE_MODE",
      "GET_HW_REV", "GET_TRAN_DATA",
      // custom programming and view, mobile variant
      "PRG_HKD_SOURCE", "PRG_HKD_ENTRY", "PRG_HKD_RESET", "PRG_HKD_STATE", "PRG_HKD_STATUS", "PRG_PHB_ENTRY",
      "PRG_RATE_ENTRY", "BLANK_MEDIA", "PRG_MEDIA", "GET_HKD_STATUS", "GET_PHB_ENTRY", "GET_RATE_ENTRY",
      "GET_MEDIA_CSUM", "GET_MEDIA_ID", "PRG_MOBILE_VAR_7Q",
      // trim view and programming
      "GET_TD_LPL5_G", "GET_TD_HPL19_G", "GET_TD_BPL0_D", "GET_TD_TPL15_D", "GET_TD_IOFT_G", "GET_TD_IQG_D",
      "GET_TD_RSSIL_G", "GET_TD_RSSIT_D", "GET_TD_RSSIC_G", "GET_TD_RSSIC_D", "GET_TD_AFC", "GET_TD_BATT",
      "GET_TD_BATHI", "GET_TD_BATLO", "GET_TD_DAREF", "GET_TD_DELTAV", "GET_TD_VIGNORE", "GET_TD_COMPO",
      "GET_TD_RTC", "GET_TD_LCDC", "PRG_TD_LPL5_G", "PRG_TD_HPL19_G", "PRG_TD_BPL0_D", "PRG_TD_TPL15_D",
      "PRG_TD_IOFT", "PRG_TD_QOFT", "PRG_TD_IQG", "PRG_TD_RSSIL_G", "PRG_TD_RSSIT_D", "PRG_TD_AFC", "PRG_TD_BATT",
      "PRG_TD_BATHI", "PRG_TD_RTC", "PRG_TD_TIMEO", "PRG_TD_COMPO", "PRG_TD_LCDC", "PRG_TD_DEF",
      "PRG_TD_APL_G", "PRG_TD_LPL_G", "PRG_TD_MPL_G", "PRG_TD_HPL_G", "PRG_TD_APL_D", "PRG_TD_LPL_D",
      "PRG_TD_MPL_D", "PRG_TD_HPL_D", "PRG_TD_BPL_D", "PRG_TD_TPL_D",
      // keypad emulation
      "KEY_M_P", "KEY_B_P", "KEY_M_LEFT", "KEY_B_LEFT", "KEY_M_UP", "KEY_B_UP", "KEY_M_RIGHT", "KEY_B_RIGHT",
      "KEY_M_BOOK", "KEY_B_BOOK", "KEY_M_DOWN", "KEY_B_DOWN", "KEY_M_KSOFT", "KEY_B_KSOFT", "KEY_M_SEND",
      "KEY_B_SEND", "KEY_M_CLR", "KEY_B_CLR", "KEY_M_END", "KEY_B_END", "KEY_M_1", "KEY_B_9", "KEY_M_ASTER",
      "KEY_B_ASTER", "KEY_M_0", "KEY_B_0", "KEY_M_HASH", "KEY_B_HASH"};
  for (const char* name : sent) EXPECT_GE(find_command(name), 0) << name;
}

// A name must match in full, apart from case. KEY_M_ is refused although KEY_M and KEY_M_P both
// exist, and so is GET_IMEI with a trailing blank. "#" is refused although it stands in the table,
// so a caller can never be given the terminator as a command.
TEST(Dictionary, LookupIgnoresCaseAndRejectsWhatIsNotAName) {
  const struct { const char* name; int expected; } cases[] = {
      {"GET_IMEI", 302}, {"get_imei", 302}, {"Get_Imei", 302}, {"gEt_iMeI", 302},
      {"key_m_p", 0},    {"agc-29", 230},   {"term_test", 146},
      {"#", -1},         {"", -1},          {"KEY_M_", -1}, {"KEY_B_", -1},
      {"GET_IMEI ", -1}, {"GET_IME", -1},   {"GET_IMEIX", -1}, {"SET_PL20", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(find_command(c.name), c.expected) << '"' << c.name << '"';
  EXPECT_EQ(find_command(nullptr), -1);
}

// The limit counts bytes, not digits: "00800152" with a limit of 2 yields 00 80. Reaching the
// limit cuts the result short, whereas a character that is not hex discards all of it, even the
// good pairs before it.
TEST(Dictionary, PrefixBytesReadBothCasesAndStopAtTheLimit) {
  const struct { const char* text; int max; std::vector<uint8_t> expected; } cases[] = {
      {"008003f1", 16, {0x00, 0x80, 0x03, 0xF1}},
      {"008003F1", 16, {0x00, 0x80, 0x03, 0xF1}},
      {"0080", 16, {0x00, 0x80}},
      {"        ", 16, {}},  // the terminator: blanks, no bytes
      {"0080zz", 16, {}},    // not hex: no bytes, never a guess
      {"00800152", 2, {0x00, 0x80}},
      {"", 16, {}},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    // The fill value marks bytes that were not written. For "0080zz" the count is 0, so out[0]
    // must still hold 0xEE: the good pairs at the front may not be left behind in the buffer.
    // Every case returns at most 4 bytes, so out[n] stays inside the array.
    std::memset(out, 0xEE, sizeof out);
    const int n = prefix_bytes(c.text, out, c.max);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expected) << c.text;
    EXPECT_EQ(out[n], 0xEE) << c.text;  // nothing written past what was returned
  }
  // This row is written in lower case in the table itself, so the decoder has to accept both cases
  // for real commands.
  EXPECT_STREQ(entry("ASIMLOCK").useri, "008003f1");
}

TEST(CommandList, OneTabSeparatedLinePerEntryInTableOrder) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  print_command_list(f);
  // Moves back to the start, which C also requires between writing to a stream and reading from
  // it. The temporary file disappears when it is closed.
  std::rewind(f);
  std::vector<std::string> lines;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
  std::fclose(f);

  // Stops the test on a wrong count, because the fixed indexes below, up to 790, would otherwise
  // read past the end of the vector.
  ASSERT_EQ(lines.size(), kGsmHhEntries);
  // The columns are row number, name, prefix, dlen, resp and wait. The prefix is printed as the
  // table spells it, which is why the terminator's line shows eight blanks.
  EXPECT_EQ(lines[0], "0\tKEY_M_P\t0002013A\t0\t0\t3\n");
  EXPECT_EQ(lines[302], "302\tGET_IMEI\t00800190\t0\t1\t3\n");
  EXPECT_EQ(lines[708], "708\tPRG_MEDIA\t0080\t32\t1\t2\n");
  EXPECT_EQ(lines[790], "790\t#\t        \t0\t0\t0\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // Five tabs mean six columns. The next check compares the first three columns of each line
    // with the table; the last three are compared only in the four literal lines above.
    EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 5) << l;
    EXPECT_EQ(l.rfind(std::to_string(i) + "\t" + gsm_hh[i].inst + "\t" + gsm_hh[i].useri + "\t", 0), 0u) << l;
  }
}

}  // namespace
}  // namespace kr7q
