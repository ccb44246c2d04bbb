// Keys, the function-key bar, the prompt line, the clock, menus and the result box.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/cons.h"
#include "console/key_codes.h"
#include "console_fixture.h"

namespace kr7q::testing {
namespace {

const char* const kHitAnyKey = "                    HIT ANY KEY";

TEST(InKey, TurnsKeyWordsIntoKeyCodes) {
  struct Case {
    uint16_t word;
    unsigned int code;
  };
  const Case cases[] = {
      {key::F(5), 0x3F00},      {key::ShiftF(4), 0x5700}, {key::Char('a'), 97}, {key::kEnter, 13},
      {key::kEsc, 27},          {key::kBackspace, 8},     {key::kTab, 9},      {key::kUp, 0x4800},
      {key::kDel, 0x5300},      {key::AltF(10), 0x7100},  {0xE048, 0x48},      {0x48E0, 0xE0},
      {0x48FF, 0x48FF},         {key::kF12, 0x8600},
  };
  for (const Case& k : cases) {
    Console c;
    c.keys.press(k.word);
    c.let_keys_arrive(100);
    EXPECT_EQ(k.code, c.cons.in_key_()) << std::hex << k.word;
    EXPECT_EQ(0u, c.cons.in_key_());
  }
}

TEST(InKey, ReturnsAtOnceWhenNoKeyIsWaiting) {
  Console c;
  c.keys.press('a');  // not arrived yet
  const int64_t t0 = c.clock.now_ms();
  EXPECT_EQ(0u, c.cons.in_key_());
  EXPECT_EQ(t0, c.clock.now_ms());
  EXPECT_EQ(0, c.clock.waits());
}

TEST(ClearKeyBuf, DropsEveryWaitingKey) {
  Console c;
  c.keys.at(c.clock.now_ms() + 10, 'a').at(c.clock.now_ms() + 20, 0).at(c.clock.now_ms() + 30, 'b');
  c.let_keys_arrive(50);
  c.cons.clear_key_buf();
  EXPECT_EQ(0u, c.keys.queued());
}

// --- function-key bar --------------------------------------------------------

TEST(FnDisp, LabelsStandEveryEightColumnsAndTheGapsKeepTheirColour) {
  Console c;
  c.screen.window(35, 19, 80, 23);
  c.screen.gotoxy(2, 2);
  c.screen.textattr(0x1F);
  const text_info caller = c.state();
  c.cons.fn_disp_all();
  EXPECT_EQ(
      "1:END   2:      3:      4:MEM   5:CUSTO 6:PTDAT 7:VTDAT 8:      9:P OFF 0:P ON  ",
      c.screen.text(25));
  for (int col = 1; col <= 80; ++col) {
    const uint8_t want = col % 8 == 0 ? 0x17 : 0x70;
    ASSERT_EQ(want, c.screen.cell(col, 25).attr) << "column " << col;
  }
  expect_same_state(caller, c.state());
  EXPECT_EQ(0, c.cons.ti_level);
}

TEST(FnDisp, DrawsOneLabelAndIgnoresNumbersOffTheBar) {
  Console c;
  c.cons.fn_disp(9);
  c.cons.fn_disp(0);
  c.cons.fn_disp(11);
  EXPECT_EQ(std::string(64, ' ') + "9:P OFF" + std::string(9, ' '), c.screen.text(25));
  EXPECT_EQ(0x70, c.screen.cell(65, 25).attr);
  EXPECT_EQ(0x17, c.screen.cell(64, 25).attr);
}

// --- prompt line ------------------------------------------------------------

// Keys typed before the prompt appears are thrown away; the key that ends the
// prompt is used up; the line is blank again afterwards.
TEST(ErrDisp, WaitsForAKeyPressedWhileItIsShown) {
  Console c;
  c.keys.press('x');
  c.let_keys_arrive(100);  // typed before the prompt
  c.keys.press('y');       // arrives 100 ms into the prompt
  const int64_t t0 = c.clock.now_ms();
  c.screen.window(35, 19, 80, 23);
  c.screen.gotoxy(4, 3);
  const text_info caller = c.state();
  std::string shown;
  uint8_t shown_attr = 0;
  CallAt look(c.clock, t0 + 50, [&] {
    shown = c.screen.text(24);
    shown_attr = c.screen.cell(80, 24).attr;
  });

  c.cons.err_disp(kHitAnyKey, 0);

  ASSERT_TRUE(look.done());
  EXPECT_EQ(std::string(kHitAnyKey) + std::string(80 - 31, ' '), shown);
  EXPECT_EQ(0xF0, shown_attr);
  EXPECT_EQ(0u, c.cons.in_key_());
  EXPECT_EQ(0u, c.keys.pending());
  EXPECT_GE(c.clock.now_ms(), t0 + 100 + 260);  // the pause after the key
  EXPECT_LE(c.clock.now_ms(), t0 + 100 + 300 + 260 + 260);
  EXPECT_EQ(std::string(80, ' '), c.screen.text(24));
  EXPECT_EQ(0x17, c.screen.cell(1, 24).attr);
  expect_same_state(caller, c.state());
}

TEST(ErrDisp, ALongTextIsCutToTheRow) {
  Console c;
  c.keys.press(key::kEnter);
  std::string row24, row25;
  CallAt look(c.clock, c.clock.now_ms() + 50, [&] {
    row24 = c.screen.text(24);
    row25 = c.screen.text(25);
  });
  const std::string text(120, 'L');
  c.cons.err_disp(text.c_str(), 0);
  EXPECT_EQ(std::string(80, 'L'), row24);
  EXPECT_EQ(std::string(80, ' '), row25);
}

// --- date and time -------------------------------------------------------------

TEST(TimeDate, FormatsDateAndTimeByFlag) {
  struct Case {
    int flg;
    const char* text;
  };
  const Case cases[] = {
      {0, ""}, {1, "2026/12/22"}, {2, " 10:05:09"}, {3, "2026/12/22 10:05:09"}, {4, ""}, {7, "2026/12/22 10:05:09"}};
  for (const Case& k : cases) {
    Console c;
    c.clock.advance((5 * 60 + 9) * 1000);
    char s[21];
    std::memset(s, '#', sizeof s);
    c.cons.timedate_set(k.flg, s);
    EXPECT_STREQ(k.text, s) << k.flg;
  }
}

TEST(TimeDate, PrintWritesAtColumn62InTheCurrentColourAndKeepsTheWindow) {
  Console c;
  c.clock.advance(3723000);  // 11:02:03
  c.screen.window(35, 19, 80, 23);
  c.screen.gotoxy(5, 2);
  c.screen.textattr(0x1F);
  const text_info caller = c.state();
  c.cons.timedate_print();
  EXPECT_EQ(std::string(61, ' ') + "2026/12/22 11:02:03", c.screen.text(1));
  EXPECT_EQ(0x1F, c.screen.cell(62, 1).attr);
  EXPECT_EQ(0x1F, c.screen.cell(80, 1).attr);
  EXPECT_EQ(0x17, c.screen.cell(61, 1).attr);
  expect_same_state(caller, c.state());
}

// --- selection menu ----------------------------------------------------------------

const char* const kMenu[] = {"ONE", "TWO", "THREE"};

TEST(WinSel, KeysChooseARowOrCancel) {
  struct Case {
    std::vector<uint16_t> keys;
    int result;
  };
  const Case cases[] = {
      {{key::kEnter}, 0},
      {{key::kDown, key::kEnter}, 1},
      {{key::kTab, key::kTab, key::kEnter}, 2},
      {{key::kUp, key::kEnter}, 2},  // from the first row to the last
      {{key::kDown, key::kDown, key::kDown, key::kEnter}, 0},  // from the last row to the first
      {{key::kDown, key::kDown, key::kTab, key::kUp, key::kEnter}, 2},
      {{key::kEsc}, -1},
      {{key::F(1)}, -1},
      {{key::F(10)}, -1},
      {{key::ShiftF(1)}, -1},
      {{key::ShiftF(10)}, -1},
      {{key::CtrlF(1)}, -1},
      {{key::CtrlF(10)}, -1},
      {{key::AltF(1)}, -1},
      {{key::AltF(10)}, -1},
      {{key::kDown, key::kF11, key::kF12, key::Char('x'), key::kLeft, key::kEnter}, 1},
  };
  for (const Case& k : cases) {
    Console c;
    c.cons.win_open(30, 5, 20, 5);
    for (uint16_t w : k.keys) c.keys.press(w);
    EXPECT_EQ(k.result, c.cons.win_sel(kMenu, 3)) << ::testing::PrintToString(k.keys);
    EXPECT_EQ(0u, c.keys.pending());
  }
}

TEST(WinSel, RowsFillTheBoxAndTheChosenRowIsHighlighted) {
  Console c;
  c.cons.win_open(30, 5, 12, 5);
  const char* const menu[] = {"ONE", "TWO", "A TEXT TOO LONG"};
  c.keys.press({key::kDown, key::kEnter});
  EXPECT_EQ(1, c.cons.win_sel(menu, 3));
  EXPECT_EQ("\xBA" "ONE       \xBA", c.screen.text(6, 30, 41));
  EXPECT_EQ("\xBA" "TWO       \xBA", c.screen.text(7, 30, 41));
  EXPECT_EQ("\xBA" "A TEXT TOO\xBA", c.screen.text(8, 30, 41));
  EXPECT_EQ(0x17, c.screen.cell(31, 6).attr);
  EXPECT_EQ(0x17, c.screen.cell(40, 6).attr);
  EXPECT_EQ(0x70, c.screen.cell(31, 7).attr);
  EXPECT_EQ(0x70, c.screen.cell(40, 7).attr);
  EXPECT_EQ(0x1F, c.screen.cell(41, 7).attr);
  EXPECT_EQ(0x17, c.screen.cell(31, 8).attr);
}

// A list longer than its box offers only the rows inside it.
TEST(WinSel, RowsBelowTheBoxAreNotDrawnOrOffered) {
  Console c;
  c.cons.win_open(30, 5, 20, 4);
  c.keys.press({key::kUp, key::kEnter});
  EXPECT_EQ(1, c.cons.win_sel(kMenu, 3));
  EXPECT_EQ("\xC8", c.screen.text(8, 30, 30));
  EXPECT_EQ(std::string(20, ' '), c.screen.text(9, 30, 49));
}

TEST(WinSel, BlocksBetweenKeysInsteadOfSpinning) {
  Console c;
  c.cons.win_open(30, 5, 20, 5);
  const int64_t t0 = c.clock.now_ms();
  c.keys.at(t0 + 5000, key::kDown).at(t0 + 9000, key::kEnter);
  EXPECT_EQ(1, c.cons.win_sel(kMenu, 3));
  EXPECT_EQ(t0 + 9000, c.clock.now_ms());
  EXPECT_LE(c.clock.waits(), 14);  // about one wait a second
}

// --- result box ------------------------------------------------------------------

TEST(AckNackDisp, ShowsTheResultAndPutsTheScreenBack) {
  struct Case {
    int given;  // the attribute the box is asked to show the text in
    std::string text;
    uint8_t attr;
  };
  const Case cases[] = {{0x70, " NACK receive ", 0x70},
                        {0x1F, " ACK receive ", 0x1F},
                        {0x17, " ?????? ", 0x17}};
  for (const Case& k : cases) {
    Console c;
    c.fill_pattern();
    const auto before = c.snapshot();
    c.keys.press(key::kEnter);
    std::string row11, row12, row13, row24;
    uint8_t text_attr = 0, pad_attr = 0;
    CallAt look(c.clock, c.clock.now_ms() + 50, [&] {
      row11 = c.screen.text(11, 30, 49);
      row12 = c.screen.text(12, 30, 49);
      row13 = c.screen.text(13, 30, 49);
      row24 = c.screen.text(24, 1, 31);
      text_attr = c.screen.cell(34, 12).attr;
      pad_attr = c.screen.cell(33, 12).attr;
    });
    c.cons.ack_nack_disp(k.text.c_str(), static_cast<uint8_t>(k.given));
    SCOPED_TRACE(k.text);
    ASSERT_TRUE(look.done());
    EXPECT_EQ("\xC9" + std::string(18, '\xCD') + "\xBB", row11);
    std::string inner = "   " + k.text;
    inner.resize(18, ' ');
    EXPECT_EQ("\xBA" + inner + "\xBA", row12);
    EXPECT_EQ("\xC8" + std::string(18, '\xCD') + "\xBC", row13);
    EXPECT_EQ(kHitAnyKey, row24);
    EXPECT_EQ(k.attr, text_attr);
    EXPECT_EQ(0x1F, pad_attr);
    EXPECT_EQ(0u, c.keys.pending());

    auto after = c.snapshot();
    // Only the prompt row differs from before: it is left blank.
    EXPECT_EQ(std::string(80, ' '), c.screen.text(24));
    for (int i = 23 * 80 * 2; i < 24 * 80 * 2; ++i) after[i] = before[i];
    EXPECT_EQ(before, after);
  }
}

}  // namespace
}  // namespace kr7q::testing

namespace kr7q::testing {
namespace {

// Every kind of wait for a key, with the key that answers it.
struct Wait {
  const char* name;
  uint16_t answer;
  std::function<void(Cons&)> run;
};

const char* const kRows[3] = {"ONE", "TWO", "THREE"};

const Wait kWaits[] = {
    {"HitAnyKey", key::kSpace, [](Cons& c) { c.err_disp(kHitAnyKey, 0); }},
    {"ResultBox", key::kSpace, [](Cons& c) { c.ack_nack_disp(" NACK receive ", 0x70); }},
    {"InputField", key::kEnter,
     [](Cons& c) {
       char field[8] = {};
       c.input_str2("VALUE", field, 3, 40, 21, Cons::kFieldText);
     }},
    {"Menu", key::kEnter, [](Cons& c) { c.win_menu(30, 5, 20, 5, kRows, 3); }},
    {"AnyKey", key::kSpace, [](Cons& c) { c.wait_key(); }},
};

class StopKeyWaits : public ::testing::TestWithParam<Wait> {
 protected:
  StopKeyWaits() { c.cons.stop_on({kc::F(9)}); }
  // Runs the wait; returns the key that stopped it, or 0 when it returned.
  unsigned int run() {
    try {
      GetParam().run(c.cons);
    } catch (const KeyStop& stop) {
      return stop.key;
    }
    return 0;
  }
  Console c;
};

// F9 pressed while a wait is shown ends it: it is nobody's answer.
TEST_P(StopKeyWaits, F9EndsTheWait) {
  c.keys.press(key::F(9));
  EXPECT_EQ(run(), kc::F(9));
  EXPECT_FALSE(c.keys.key_waiting());
}

// The key typed just before F9 answers the wait; F9 stays for the mode's loop.
TEST_P(StopKeyWaits, TheKeyBeforeF9AnswersIt) {
  const int64_t t0 = c.clock.now_ms();
  c.keys.at(t0 + 1000, GetParam().answer);
  c.keys.at(t0 + 1150, key::F(9));
  EXPECT_EQ(run(), 0u);
  c.let_keys_arrive(200);
  EXPECT_TRUE(c.keys.power_off_waiting());
  EXPECT_EQ(c.cons.loop_key(), kc::F(9));
}

// F9 already waiting when the wait begins: it ends at once, whatever was
// typed before it for a prompt that has not come.
TEST_P(StopKeyWaits, F9QueuedBeforeTheWaitEndsItAtOnce) {
  c.keys.at(c.clock.now_ms() + 10, GetParam().answer);
  c.keys.at(c.clock.now_ms() + 20, key::F(9));
  c.let_keys_arrive(50);
  const int64_t t0 = c.clock.now_ms();
  EXPECT_EQ(run(), kc::F(9));
  EXPECT_EQ(c.clock.now_ms(), t0);
  EXPECT_FALSE(c.keys.key_waiting());
}

// Outside the modes (no stop keys) F9 is a key like any other.
TEST_P(StopKeyWaits, WithoutStopKeysF9AnswersAsBefore) {
  c.cons.stop_on({});
  c.keys.press(GetParam().answer == key::kEnter ? key::kEnter : key::F(9));
  EXPECT_EQ(run(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopKeyWaits, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// The box that reports a refused save at F9 is answered by F9 itself.
TEST(StopKeys, TheSaveBoxTakesF9AsItsAnswer) {
  Console c;
  c.cons.stop_on({kc::F(9)});
  c.keys.press(key::F(9));
  EXPECT_NO_THROW(c.cons.ack_nack_disp(0, Cons::kStopKeysAnswer));
  EXPECT_FALSE(c.keys.key_waiting());
}

// After a stop the console is as the mode's loop had it: boxes closed with
// the screen under them back, the prompt row blank, the first saved text
// state in force, the cursor hidden.
TEST(StopKeys, UnwindPutsTheConsoleBack) {
  Console c;
  c.fill_pattern();
  const text_info top = c.state();
  const auto before = c.snapshot();
  c.cons.stop_on({kc::F(9)});
  c.cons.win_open(30, 5, 20, 5);
  c.cons.win_open(35, 8, 30, 10);
  c.cons.window_save();
  c.screen.window(40, 19, 80, 23);
  c.keys.at(c.clock.now_ms() + 500, key::F(9));
  char field[8] = {};
  EXPECT_THROW(c.cons.input_str2("VALUE", field, 3, 40, 12, Cons::kFieldText), KeyStop);
  EXPECT_EQ(c.screen.cursor_type(), kNormalCursor);
  c.cons.unwind();
  EXPECT_EQ(c.cons.ti_level, 0);
  const text_info now = c.state();
  EXPECT_EQ(std::vector<int>({top.winleft, top.wintop, top.winright, top.winbottom, top.attribute}),
            std::vector<int>({now.winleft, now.wintop, now.winright, now.winbottom, now.attribute}));
  EXPECT_EQ(c.screen.cursor_type(), kNoCursor);
  EXPECT_EQ(c.screen.text(24), std::string(80, ' '));
  auto after = c.snapshot();
  for (int i = 23 * 80 * 2; i < 24 * 80 * 2; ++i) after[i] = before[i];
  EXPECT_EQ(before, after);
}

// A long routine looks at the urgent keys between its steps and stops with
// its note; the keys typed before the urgent one go with it.
TEST(StopKeys, ALongRoutineStopsForAnUrgentKey) {
  for (const uint16_t urgent : {key::F(1), key::F(9), key::CtrlF(9)}) {
    Console c;
    for (const uint16_t w : {key::Char('a'), urgent, key::Char('b')}) c.keys.at(c.clock.now_ms() + 10, w);
    c.let_keys_arrive(100);
    const unsigned int k = c.cons.urgent_key();
    ASSERT_EQ(k, kc::code(urgent));
    try {
      c.cons.stop_for(k, " STOPPED AT 3 ");
      ADD_FAILURE() << "no stop";
    } catch (const KeyStop& stop) {
      EXPECT_EQ(stop.key, kc::code(urgent));
      EXPECT_EQ(stop.note, " STOPPED AT 3 ");
    }
    EXPECT_EQ(c.cons.in_key_(), static_cast<unsigned int>('b'));
    EXPECT_FALSE(c.keys.key_waiting());
  }
}

}  // namespace
}  // namespace kr7q::testing
