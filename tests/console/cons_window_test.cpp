// The stack of text states, the pop-up box and the message pane.
#include <gtest/gtest.h>

#include <string>

#include "console/cons.h"
#include "console_fixture.h"

namespace kr7q::testing {
namespace {

// Runs the window routines of Cons on an in-memory screen and compares cells, text state and stack
// depth with what has to come back. Text states live on one stack: window_save stores window,
// cursor and colour and selects the whole screen, window_load takes the newest entry back, and
// ti_level counts the entries. Pop-up boxes stack separately: win_open keeps the cells it covers
// and win_close puts them back, so closes must run in the reverse order of opens. The fixture's
// cons and screen are references into c, which therefore has to be declared first.
class WindowTest : public ::testing::Test {
 protected:
  Console c;
  Cons& cons = c.cons;
  Screen& screen = c.screen;
};

TEST_F(WindowTest, TextInitAndReturnSetTheWholeScreenInNormalText) {
  // The Console constructor has already called text_init, so these three checks see its result
  // before the test touches anything.
  EXPECT_EQ(0x17, screen.cell(1, 1).attr);
  EXPECT_EQ(0x17, screen.cell(80, 25).attr);
  EXPECT_EQ(kNoCursor, screen.cursor_type());
  screen.window(10, 10, 20, 20);
  screen.textattr(0x70);
  cons.text_return();
  EXPECT_EQ(kNormalCursor, screen.cursor_type());
  // Cell (15, 15) lies inside the small window set above, so this also shows that text_return
  // clears with 0x17 and not with the 0x70 in force.
  EXPECT_EQ(0x17, screen.cell(15, 15).attr);
  const text_info t = c.state();
  EXPECT_EQ(1, t.winleft);
  EXPECT_EQ(80, t.winright);
  EXPECT_EQ(0x17, t.attribute);
}

TEST_F(WindowTest, SaveSelectsTheWholeScreenAndKeepsCursorAndAttribute) {
  screen.window(35, 19, 80, 23);
  screen.gotoxy(3, 2);
  screen.textattr(0x1F);
  cons.window_save();
  const text_info t = c.state();
  EXPECT_EQ(1, t.winleft);
  EXPECT_EQ(1, t.wintop);
  EXPECT_EQ(80, t.winright);
  EXPECT_EQ(25, t.winbottom);
  // The cursor keeps its place on the screen, but its coordinates now count from the whole screen:
  // column 35 + 3 - 1 = 37, row 19 + 2 - 1 = 20.
  EXPECT_EQ(37, t.curx);
  EXPECT_EQ(20, t.cury);
  EXPECT_EQ(0x1F, t.attribute);
  EXPECT_EQ(1, cons.ti_level);
}

// A routine that draws at row 25 from inside the message pane's window hands
// its caller back the same window, cursor and colour, however deep it nests.
TEST_F(WindowTest, NestedSaveAndLoadReturnTheCallerToItsState) {
  // This outer save stays open for the whole test, so the two inner saves take ti_level to 3 and
  // the checks can tell a balanced return (1) from an emptied stack (0).
  cons.window_save();
  cons.win_disp_cls();
  screen.textattr(0x1F);
  screen.gotoxy(3, 2);
  const text_info caller = c.state();

  cons.window_save();
  screen.gotoxy(1, 25);
  screen.textattr(0x70);
  screen.cprintf("X");
  cons.window_save();
  screen.window(76, 3, 80, 17);
  screen.textattr(0x07);
  cons.window_load();
  EXPECT_EQ(80, c.state().winright);
  // The inner load brings back 0x70, the colour in force at the second nested save, and not the
  // 0x07 set after it.
  EXPECT_EQ(0x70, c.state().attribute);
  cons.window_load();

  expect_same_state(caller, c.state());
  EXPECT_EQ('X', screen.cell(1, 25).ch);
  EXPECT_EQ(0x70, screen.cell(1, 25).attr);
  EXPECT_EQ(1, cons.ti_level);
  cons.window_load();
  EXPECT_EQ(0, cons.ti_level);
  EXPECT_EQ(80, c.state().winright);
}

// Past ten saves nothing more is stored and nothing is overwritten: the
// surplus loads change nothing, and the ten stored states come back in order.
TEST_F(WindowTest, SavesBeyondTenAreRefusedWithoutLosingTheStoredOnes) {
  // Each pass saves a state that can be recognised later: pass 0 is window (1, 1, 80, 25) with
  // 0x10, pass 9 is window (10, 10, 71, 16) with 0x19. Passes 10 and 11 are the refused ones.
  for (int i = 0; i < 12; ++i) {
    screen.window(1 + i, 1 + i, 80 - i, 25 - i);
    screen.textattr(0x10 + i);
    cons.window_save();
  }
  EXPECT_EQ(10, cons.ti_level);
  for (int i = 0; i < 2; ++i) {
    cons.window_load();
    // The last window set began at column 12, so a left edge of 1 means a refused save still
    // leaves the whole screen selected for its caller. The level stays at 10 because each surplus
    // load is matched with a refused save.
    EXPECT_EQ(1, c.state().winleft);
    EXPECT_EQ(10, cons.ti_level);
  }
  for (int i = 9; i >= 0; --i) {
    cons.window_load();
    SCOPED_TRACE(i);
    EXPECT_EQ(1 + i, c.state().winleft);
    EXPECT_EQ(25 - i, c.state().winbottom);
    EXPECT_EQ(0x10 + i, c.state().attribute);
  }
  EXPECT_EQ(0, cons.ti_level);
  // A load on the empty stack brings the first entry back again.
  screen.window(40, 10, 50, 12);
  cons.window_load();
  EXPECT_EQ(0, cons.ti_level);
  EXPECT_EQ(1, c.state().winleft);
  EXPECT_EQ(0x10, c.state().attribute);
}

TEST(WindowLoad, OnAFreshConsoleRestoresTheScreenAsFound) {
  Console c;
  c.screen.window(40, 10, 50, 12);
  // Attribute 0x00 is black on black, so a restored state that kept it or held only zeros would
  // make all later text invisible.
  c.screen.textattr(0x00);
  c.cons.window_load();
  EXPECT_EQ(1, c.state().winleft);
  EXPECT_EQ(80, c.state().winright);
  EXPECT_NE(0x00, c.state().attribute);
}

// --- pop-up box ------------------------------------------------------------

TEST_F(WindowTest, BoxDrawsADoubleFrameAndCloseRestoresEveryCell) {
  c.fill_pattern();
  const auto before = c.snapshot();
  cons.win_open(25, 9, 30, 5);
  EXPECT_EQ(25, cons.wx);
  EXPECT_EQ(9, cons.wy);
  EXPECT_EQ(30, cons.wdx);
  EXPECT_EQ(5, cons.wdy);
  // A box 30 wide from column 25 ends at column 54, and 5 rows from row 9 end at row 13. The frame
  // takes one cell on each side, leaving 28 columns by 3 rows inside.
  EXPECT_EQ("\xC9" + std::string(28, '\xCD') + "\xBB", screen.text(9, 25, 54));
  for (int row = 10; row <= 12; ++row) {
    EXPECT_EQ("\xBA" + std::string(28, ' ') + "\xBA", screen.text(row, 25, 54));
  }
  EXPECT_EQ("\xC8" + std::string(28, '\xCD') + "\xBC", screen.text(13, 25, 54));
  for (int row = 9; row <= 13; ++row) {
    for (int col = 25; col <= 54; ++col) ASSERT_EQ(0x1F, screen.cell(col, row).attr) << col << "," << row;
  }
  // The frame is drawn in 0x1F, yet the caller's colour is in force again once the box is open.
  EXPECT_EQ(0x17, c.state().attribute);
  // A snapshot holds two bytes per cell, character first, row by row from zero. Column 24 of row 9
  // is therefore at (8 * 80 + 23) * 2, and the two cells checked are the neighbours just outside
  // the frame.
  EXPECT_EQ(before[(8 * 80 + 23) * 2], screen.cell(24, 9).ch);
  EXPECT_EQ(before[(8 * 80 + 54) * 2], screen.cell(55, 9).ch);

  screen.textattr(0x70);
  screen.gotoxy(5, 5);
  cons.win_close();
  EXPECT_EQ(before, c.snapshot());
  EXPECT_EQ(0x70, c.state().attribute);  // close touches only the cells
}

TEST_F(WindowTest, BoxesAtTheScreenEdgesRestoreWithoutScrolling) {
  struct Case {
    int x, y, w, h;
  };
  // The first two boxes end exactly at cell (80, 25), where ordinary text output would scroll the
  // screen. The third is only two columns wide, so it is all frame with no inside, and the fourth
  // is clear of the edges.
  const Case cases[] = {{1, 1, 80, 25}, {71, 21, 10, 5}, {1, 23, 2, 3}, {30, 11, 20, 3}};
  for (const Case& k : cases) {
    Console fresh;
    fresh.fill_pattern();
    const auto before = fresh.snapshot();
    fresh.cons.win_open(k.x, k.y, k.w, k.h);
    SCOPED_TRACE(::testing::Message() << k.x << "," << k.y << " " << k.w << "x" << k.h);
    // '\xBC' is negative where char is signed, so the cell's character is cast to char before the
    // two are compared.
    EXPECT_EQ('\xBC', static_cast<char>(fresh.screen.cell(k.x + k.w - 1, k.y + k.h - 1).ch));
    EXPECT_EQ('\xC9', static_cast<char>(fresh.screen.cell(k.x, k.y).ch));
    fresh.cons.win_close();
    EXPECT_EQ(before, fresh.snapshot());
  }
}

// Boxes opened one inside another close last-first, each putting back what it
// covered, and the menu geometry follows the box that is open.
TEST_F(WindowTest, StackedBoxesCloseInTurn) {
  c.fill_pattern();
  const auto original = c.snapshot();
  cons.win_open(10, 5, 30, 10);
  const auto with_outer = c.snapshot();
  // The inner box covers columns 20 to 59 and rows 8 to 19, overlapping the outer one at columns
  // 10 to 39 and rows 5 to 14. Part of what it saves is the outer box itself, which is why the
  // closing order matters.
  cons.win_open(20, 8, 40, 12);
  EXPECT_EQ(20, cons.wx);
  cons.win_close();
  EXPECT_EQ(with_outer, c.snapshot());
  EXPECT_EQ(10, cons.wx);
  EXPECT_EQ(30, cons.wdx);
  cons.win_close();
  EXPECT_EQ(original, c.snapshot());
  cons.win_close();  // nothing open: nothing happens
  EXPECT_EQ(original, c.snapshot());
}

TEST_F(WindowTest, ABoxThatCannotBeSavedIsNotDrawnAndItsCloseKeepsTheBoxBeneath) {
  struct Case {
    int x, y, w, h;
  };
  // Each case breaks one limit: right edge 75 + 10 - 1 = 84, bottom edge 22 + 5 - 1 = 26, a column
  // of 0, a width too small for two frame sides, and no height.
  const Case bad[] = {{75, 5, 10, 5}, {5, 22, 10, 5}, {0, 5, 10, 5}, {5, 5, 1, 5}, {5, 5, 10, 0}};
  for (const Case& k : bad) {
    Console fresh;
    fresh.fill_pattern();
    const auto original = fresh.snapshot();
    fresh.cons.win_open(30, 11, 20, 3);
    const auto with_box = fresh.snapshot();
    fresh.cons.win_open(k.x, k.y, k.w, k.h);
    SCOPED_TRACE(::testing::Message() << k.x << "," << k.y << " " << k.w << "x" << k.h);
    EXPECT_EQ(with_box, fresh.snapshot());
    // This close belongs to the refused open and must use up only that, so the good box stays
    // until the second close. Callers can thus pair every open with a close without asking whether
    // the box was drawn.
    fresh.cons.win_close();
    EXPECT_EQ(with_box, fresh.snapshot());
    fresh.cons.win_close();
    EXPECT_EQ(original, fresh.snapshot());
  }
}

TEST_F(WindowTest, BoxesBeyondTheStackOrTheBufferAreRefusedAndCloseStaysMatched) {
  c.fill_pattern();
  const auto original = c.snapshot();
  // Whole-screen boxes take 4000 bytes each: the fifth does not fit in wbuffer.
  std::vector<std::vector<uint8_t>> under;
  // Box i spans columns 1 + i to 80, so the area to save shrinks from 4000 bytes for the first to
  // 75 * 25 * 2 = 3750 for the sixth. under[i] is the screen just before open i; for a refused
  // open it equals the next entry, so that close must change nothing.
  for (int i = 0; i < 6; ++i) {
    under.push_back(c.snapshot());
    cons.win_open(1 + i, 1, 80 - i, 25);
  }
  for (int i = 5; i >= 0; --i) {
    cons.win_close();
    ASSERT_EQ(under[i], c.snapshot()) << "after closing box " << i;
  }
  EXPECT_EQ(original, c.snapshot());
}

// --- message pane -----------------------------------------------------------

TEST_F(WindowTest, SixMessagesLeaveTheLastFiveInThePaneAndItsLeftColumnsBlank) {
  c.fill_pattern();
  cons.window_save();
  cons.win_disp_cls();
  cons.window_load();
  screen.window(10, 5, 30, 10);
  screen.gotoxy(2, 3);
  const text_info caller = c.state();
  for (int i = 1; i <= 6; ++i) cons.win_disp_ext(("MESSAGE " + std::to_string(i)).c_str());

  for (int i = 2; i <= 6; ++i) {
    // Five rows hold the last five messages: number 2 is on row 19 and number 6 on row 23, number
    // 1 having scrolled off.
    const int row = 19 + i - 2;
    SCOPED_TRACE(row);
    EXPECT_EQ(" MESSAGE " + std::to_string(i) + std::string(31, ' '), screen.text(row, 40, 80));
    EXPECT_EQ(std::string(5, ' '), screen.text(row, 35, 39));
    EXPECT_EQ(0x17, screen.cell(35, row).attr);
    EXPECT_EQ(0x17, screen.cell(40, row).attr);
    // Only the nine characters of the text, columns 41 to 49, are highlighted; the blank before it
    // and the rest of the row stay in 0x17.
    EXPECT_EQ(0x70, screen.cell(41, row).attr);
    EXPECT_EQ(0x70, screen.cell(49, row).attr);
    EXPECT_EQ(0x17, screen.cell(50, row).attr);
  }
  // Nothing outside the pane moved.
  Console reference;
  // fill_pattern depends only on row and column, so a second console yields the characters the
  // untouched cells should still have.
  reference.fill_pattern();
  for (int row : {18, 24}) EXPECT_EQ(reference.screen.text(row), screen.text(row));
  EXPECT_EQ(reference.screen.text(20, 1, 34), screen.text(20, 1, 34));
  expect_same_state(caller, c.state());
}

TEST_F(WindowTest, PaneTextWrapsAtColumnFortyAndLineBreaksLeaveEmptyRows) {
  cons.window_save();
  cons.win_disp_cls();
  cons.window_load();
  const std::string sixty(60, 'w');
  cons.win_disp_ext(sixty.c_str());
  // The leading blank takes column 40, so 40 of the 60 characters fit in columns 41 to 80. The
  // other 20 continue on row 21 from column 40, without a blank of their own.
  EXPECT_EQ(" " + std::string(40, 'w'), screen.text(20, 40, 80));
  EXPECT_EQ(std::string(20, 'w') + std::string(21, ' '), screen.text(21, 40, 80));
  EXPECT_EQ(0x70, screen.cell(40, 21).attr);
  EXPECT_EQ(0x17, screen.cell(60, 21).attr);

  cons.win_disp_ext("DONE\n\r");
  EXPECT_EQ(" DONE", screen.text(22, 40, 44));
  EXPECT_EQ(std::string(41, ' '), screen.text(23, 40, 80));
  // NEXT starts below row 23: the writing area scrolls up, leaving the empty
  // row after DONE between the two.
  cons.win_disp_ext("NEXT");
  // One scroll moves everything up by a row: the first row of w from 20 to 19, DONE from 22 to 21
  // and the empty row from 23 to 22.
  EXPECT_EQ(" " + std::string(40, 'w'), screen.text(19, 40, 80));
  EXPECT_EQ(" DONE", screen.text(21, 40, 44));
  EXPECT_EQ(std::string(41, ' '), screen.text(22, 40, 80));
  EXPECT_EQ(" NEXT", screen.text(23, 40, 44));
  for (int row = 19; row <= 23; ++row) EXPECT_EQ(std::string(5, ' '), screen.text(row, 35, 39));
}

TEST_F(WindowTest, PaneClearAndRightColumnClearKeepToTheirAreas) {
  c.fill_pattern();
  Console reference;
  reference.fill_pattern();
  cons.window_save();
  cons.win_disp_cls();
  cons.window_load();
  cons.win_232c_cls();
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    std::string want = reference.screen.text(row);
    // String positions count from 0, so 34 is column 35 and 46 characters reach column 80. In the
    // same way position 75 with 5 characters is columns 76 to 80.
    if (row >= 19 && row <= 23) want.replace(34, 46, std::string(46, ' '));
    if (row >= 3 && row <= 17) want.replace(75, 5, std::string(5, ' '));
    EXPECT_EQ(want, screen.text(row));
  }
  EXPECT_EQ(1, cons.dx);
  EXPECT_EQ(1, cons.dy);
  EXPECT_EQ(0, cons.ti_level);
}

}  // namespace
}  // namespace kr7q::testing
