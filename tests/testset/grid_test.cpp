// The item grid on its own: drawing, the range rule, typing into numeric
// items, stepping options, moving between items, and the identity header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/dictionary.h"
#include "testset/zambro_rig.h"

namespace kr7q {
namespace {

constexpr unsigned kBksp = 8, kTab = 9, kEnter = 13;
constexpr unsigned kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00, kDel = 0x5300;

constexpr int kChgChGsm = 1, kChgChDcs = 2, kPowerLevel = 3, kRssi = 5, kPathCont = 10;
constexpr int kSimStatus = 23, kChecksum = 24;

using GridTest = testing::ZambroRig;

// Every value of every item, drawn with no result yet, fills exactly the 24
// columns from the label to the column before the frame line, with the value
// between angle brackets right after the label and the status field after it.
TEST_F(GridTest, EveryValueOfEveryItemFitsItsColumn) {
  for (int no = 0; no < Zambro::kItems; ++no) {
    ITEM_INFO& it = item(no);
    for (long v = it.imin; v <= it.imax; ++v) {
      SCOPED_TRACE("item " + std::to_string(no) + " value " + std::to_string(v));
      // Marks over the item's columns must all be drawn over; the one on the
      // frame column must stay.
      screen_.gotoxy(it.x, it.y + 2);
      screen_.cputs(std::string(24, '#').c_str());
      screen_.putch('|');
      it.value = v;
      z_.PrintItem(&it);
      const std::string text = item_text(no);
      EXPECT_EQ(text.substr(0, 11), it.koumoku);
      EXPECT_EQ(text[11], '<');
      EXPECT_EQ(text[it.ax - 1], '>');
      EXPECT_EQ(text.find("???"), std::string::npos) << "no label for this value";
      EXPECT_EQ(text.find('#'), std::string::npos) << text;
      EXPECT_EQ(text.back(), '-');
      EXPECT_EQ(screen_.cell(it.x + 24, it.y + 2).ch, '|') << "drawn over the frame column";
      // Each value goes out as a command the handset knows.
      const char* cmd = Zambro::nd_select_info[it.type].select[it.type2 ? v : 0];
      ASSERT_NE(cmd, nullptr);
      EXPECT_GE(find_command(cmd), 0) << cmd;
    }
  }
}

TEST_F(GridTest, RedrawAfterResetShowsInitialValuesAndNoResults) {
  for (ITEM_INFO& it : z_.item_info) {
    it.ack = 1;
    it.value = it.imax;
  }
  z_.rssi_data = -70.0f;
  z_.csum_data = 1;
  z_.sim_status = 1;

  z_.reset_grid();
  z_.clear_measurements();
  z_.print_zambro();

  const struct {
    int no;
    const char* text;
  } cases[] = {
      {0, "INITIALIZE <   INIT>----"},  {kChgChGsm, "CHG CH GSM < 62>--------"},
      {kChgChDcs, "CHG CH DCS <698>--------"}, {kPowerLevel, "POWER LEVEL<   PL 5>----"},
      {kRssi, "RSSI (dBm) < CONT>------"},   {12, "VOL.BUZZ   <     ON>----"},
      {13, "VOL. SIDE  <   -8dB>----"},    {14, "VOL. MIC   <    0dB>----"},
      {15, "VOL. SP 1  <    0dB>----"},    {22, "TEST MODE  <   TERM>----"},
      {kSimStatus, "SIM STATUS < SHOW>------"}, {kChecksum, "CHECKSUM   <R-MCP>------"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_text(c.no), c.text) << "item " << c.no;
  for (int no = 0; no < Zambro::kItems; ++no) {
    EXPECT_EQ(item(no).ack, -1);
    EXPECT_EQ(status_attr(no), 0x17) << "item " << no;
  }
}

TEST_F(GridTest, CommandResultInFourAndEightCharacterFields) {
  const struct {
    int no;
    int ack;
    const char* text;
    uint8_t attr;
  } cases[] = {
      {0, -1, "----", 0x17},           {0, 0, "NACK", 0x70},           {0, 1, "ACK ", 0x1F},
      {0, 2, "T.O ", 0x70},            {0, 400, "????", 0x17},         {kChgChDcs, -1, "--------", 0x17},
      {kChgChDcs, 0, "    NACK", 0x70}, {kChgChDcs, 1, "    ACK ", 0x1F}, {kChgChDcs, 2, "    T.O ", 0x70},
      {kChgChDcs, 3001, "    ????", 0x17},
  };
  for (const auto& c : cases) {
    item(c.no).ack = c.ack;
    z_.PrintItem(&item(c.no));
    EXPECT_EQ(status_text(c.no), c.text) << "ack " << c.ack;
    EXPECT_EQ(status_attr(c.no), c.attr) << "ack " << c.ack;
  }
}

TEST_F(GridTest, MeasuredValuesInTheirStatusFields) {
  const struct {
    int no;
    float rssi;
    int csum_data;
    const char* check_sum;
    int sim;
    const char* text;
    uint8_t attr;
  } cases[] = {
      {kRssi, -62.5f, -1, "", -1, " -62.5", 0x1F},
      {kRssi, -110.0f, -1, "", -1, "-110.0", 0x1F},
      {kRssi, 0.5f, -1, "", -1, "   0.5", 0x1F},
      {kRssi, 1.0f, -1, "", -1, "------", 0x17},
      {kRssi, 1.5f, -1, "", -1, "------", 0x17},
      {kChecksum, 1.0f, 1, "1FA0", -1, "1FA0  ", 0x1F},
      {kChecksum, 1.0f, -1, "1FA0", -1, "------", 0x17},
      {kSimStatus, 1.0f, -1, "", 0, "NO SIM", 0x1F},
      {kSimStatus, 1.0f, -1, "", 1, "DETECT", 0x1F},
      {kSimStatus, 1.0f, -1, "", 7, "------", 0x17},
      {kSimStatus, 1.0f, -1, "", -1, "------", 0x17},
  };
  for (const auto& c : cases) {
    z_.rssi_data = c.rssi;
    z_.csum_data = c.csum_data;
    std::snprintf(z_.check_sum, sizeof z_.check_sum, "%s", c.check_sum);
    z_.sim_status = c.sim;
    z_.PrintItem(&item(c.no));
    EXPECT_EQ(status_text(c.no), c.text) << "case " << c.text;
    EXPECT_EQ(status_attr(c.no), c.attr) << "case " << c.text;
  }
}

TEST_F(GridTest, RangeRuleWrapsOrStops) {
  const struct {
    int no;
    long value;
    long expected;
  } cases[] = {
      {kPowerLevel, -1, 0},  {kPowerLevel, 21, 20}, {kPowerLevel, 7, 7},  // stops at the ends
      {kPathCont, 20, 0},    {kPathCont, -1, 19},                           // wraps
      {kChgChDcs, 100, 885}, {kChgChDcs, 999, 512}, {kChgChDcs, 512, 512},
      {kChgChGsm, 621, 1},   {kChgChGsm, 0, 124},
  };
  for (const auto& c : cases) {
    item(c.no).value = c.value;
    Zambro::data_check(&item(c.no));
    EXPECT_EQ(item(c.no).value, c.expected) << "item " << c.no << " from " << c.value;
  }
}

// Keys given to a numeric item one after another; the value it ends with and
// what the next pass of the editor shows.
TEST_F(GridTest, TypingIntoAChannelItem) {
  const struct {
    int no;
    long start;
    std::vector<unsigned> keys;
    long value;
    const char* shown;
  } cases[] = {
      {kChgChGsm, 62, {'1'}, 621, "<621>"},          // typed, not yet brought into range
      {kChgChGsm, 62, {'1', kEnter}, 1, "<  1>"},    // above the range wraps to the bottom
      {kChgChGsm, 62, {kBksp}, 6, "<  6>"},
      {kChgChGsm, 62, {kBksp, kBksp}, 6, "<  6>"},   // no digits left: value kept
      {kChgChGsm, 62, {kDel}, 6, "<  6>"},
      {kChgChGsm, 62, {'1', kTab}, 621, "<621>"},    // moving away keeps the typed number
      {kChgChGsm, 62, {kLeft}, 61, "< 61>"},
      {kChgChGsm, 1, {kLeft}, 124, "<124>"},
      {kChgChGsm, 124, {kRight}, 1, "<  1>"},
      {kChgChGsm, 62, {'x', kUp}, 62, "< 62>"},      // other keys leave it alone
      {kChgChDcs, 698, {'1', '0', '0', kEnter}, 885, "<885>"},
      {kChgChDcs, 698, {'9', '9', '9', kEnter}, 512, "<512>"},
  };
  for (const auto& c : cases) {
    ITEM_INFO& it = item(c.no);
    it.value = c.start;
    for (unsigned k : c.keys) z_.InputItem(k, &it);
    z_.InputItem(0, &it);
    EXPECT_EQ(it.value, c.value) << c.shown;
    const int col = it.x + 11;
    EXPECT_EQ(screen_.text(it.y + 2, col, col + 4), c.shown);
    EXPECT_EQ(screen_.cell(col, it.y + 2).attr, 0x70);
  }
}

TEST_F(GridTest, SteppingAnOptionItem) {
  const struct {
    int no;
    long start;
    unsigned key;
    long expected;
  } cases[] = {
      {kPowerLevel, 20, kRight, 20}, {kPowerLevel, 0, kLeft, 0}, {kPowerLevel, 5, kRight, 6},
      {kPathCont, 19, kRight, 0},    {kPathCont, 0, kLeft, 19},
      {kPowerLevel, 5, '7', 5},      {kPowerLevel, 5, kBksp, 5},  // digits do nothing here
      {kRssi, 1, kRight, 0},
  };
  for (const auto& c : cases) {
    item(c.no).value = c.start;
    z_.InputItem(c.key, &item(c.no));
    EXPECT_EQ(item(c.no).value, c.expected) << "item " << c.no << " from " << c.start;
  }
  item(kPowerLevel).value = 20;
  z_.InputItem(0, &item(kPowerLevel));
  EXPECT_EQ(item_text(kPowerLevel).substr(11, 9), "<    OFF>");
}

TEST_F(GridTest, MovingBetweenItemsWrapsAround) {
  const struct {
    int from;
    unsigned key;
    int to;
  } cases[] = {
      {0, kUp, 24}, {24, kDown, 0}, {24, kTab, 0}, {5, kDown, 6}, {5, kTab, 6}, {5, kUp, 4}, {5, '1', 5},
  };
  for (const auto& c : cases) {
    z_.k_no = z_.o_k_no = c.from;
    const unsigned key = c.key;
    z_.zambro_mode(&key);
    EXPECT_EQ(z_.k_no, c.to) << "from " << c.from << " key " << c.key;
  }
}

TEST_F(GridTest, HighlightFollowsTheCurrentItem) {
  z_.print_zambro();
  const unsigned none = 0, down = kDown;
  z_.zambro_mode(&none);
  EXPECT_EQ(screen_.cell(1, 3).attr, 0x1F);   // INITIALIZE label
  EXPECT_EQ(screen_.cell(12, 3).attr, 0x70);  // its value
  z_.zambro_mode(&down);
  z_.zambro_mode(&none);
  EXPECT_EQ(screen_.cell(1, 3).attr, 0x17) << "the old item is drawn normally again";
  EXPECT_EQ(screen_.cell(12, 3).attr, 0x17);
  EXPECT_EQ(screen_.cell(1, 4).attr, 0x1F);
  EXPECT_EQ(screen_.cell(12, 4).attr, 0x70);
  EXPECT_EQ(z_.o_k_no, 1);
}

}  // namespace
}  // namespace kr7q
