/*
 * Checks Screen, an in-memory grid of 80 by 25 cells, each a character and an attribute, driven by
 * calls in the style of DOS conio. Printing, gotoxy and clearing work inside the active window and
 * count from its top left corner, while text, cell, puttext, gettext and movetext take screen
 * positions counted from 1. Most tests therefore act through the window and read back by screen
 * position, which also shows that nothing outside it was touched. Two later tests follow the
 * generation numbers, one for the screen and one for each row, that tell which rows changed.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kr7q {
namespace {

// GoogleTest builds a new fixture for each test, so no window, attribute, cursor or cell content
// carries over from one test to the next.
class ScreenTest : public ::testing::Test {
 protected:
  // Fills every cell with a letter that tells its row, attribute 0x4E, so that
  // a test can see which cells an operation touched.
  void fill_pattern() {
    for (int row = 1; row <= Screen::kRows; ++row) {
      // A cell takes two bytes, character first and attribute second, so a row is 160 bytes and
      // column 80 lands at indexes 158 and 159.
      std::vector<uint8_t> line(Screen::kCols * 2);
      for (int col = 1; col <= Screen::kCols; ++col) {
        line[(col - 1) * 2] = static_cast<uint8_t>('A' + (row - 1));
        line[(col - 1) * 2 + 1] = 0x4E;
      }
      // puttext can fill the cell at 80,25 without scrolling; printing the pattern would scroll it
      // when that last cell was filled.
      ASSERT_EQ(1, s.puttext(1, row, Screen::kCols, row, line.data()));
    }
  }
  // The letter fill_pattern gave a screen row: row 5 is 'E'.
  char pattern(int row) const { return static_cast<char>('A' + (row - 1)); }

  Screen s;
};

TEST_F(ScreenTest, StartsBlankWithTheWholeScreenAsWindow) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    EXPECT_EQ(std::string(80, ' '), s.text(row));
    EXPECT_EQ(0x07, s.cell(80, row).attr);
  }
  text_info ti{};
  s.gettextinfo(&ti);
  EXPECT_EQ(1, ti.winleft);
  EXPECT_EQ(1, ti.wintop);
  EXPECT_EQ(80, ti.winright);
  EXPECT_EQ(25, ti.winbottom);
  EXPECT_EQ(0x07, ti.attribute);
  EXPECT_EQ(80, ti.screenwidth);
  EXPECT_EQ(25, ti.screenheight);
  EXPECT_EQ(1, ti.curx);
  EXPECT_EQ(1, ti.cury);
  EXPECT_EQ(kNormalCursor, s.cursor_type());
}

TEST_F(ScreenTest, OutputIsWindowRelativeAndWrapsAtTheRightEdge) {
  s.window(11, 5, 20, 8);
  s.textattr(0x1F);
  // Window column 9 is screen column 19, so two letters fit before the edge at 20 and the other
  // three go on in row 6 from column 11. The cursor ends at window 4,2, which is screen column 11
  // + 4 - 1 = 14 and row 5 + 2 - 1 = 6.
  s.gotoxy(9, 1);
  EXPECT_EQ(5, s.cprintf("%s", "abcde"));
  EXPECT_EQ("ab", s.text(5, 19, 20));
  EXPECT_EQ("cde", s.text(6, 11, 13));
  EXPECT_EQ(' ', s.cell(21, 5).ch);  // never past the window
  EXPECT_EQ(0x1F, s.cell(11, 6).attr);
  EXPECT_EQ(4, s.wherex());
  EXPECT_EQ(2, s.wherey());
  EXPECT_EQ(14, s.cursor_col());
  EXPECT_EQ(6, s.cursor_row());
}

TEST_F(ScreenTest, LineFeedKeepsTheColumnAndCarriageReturnGoesToTheFirst) {
  s.window(41, 10, 60, 15);
  s.gotoxy(5, 2);
  // The x lands at screen 45,11 and leaves the cursor in column 46, where the bare line feed keeps
  // it for the y.
  s.cprintf("x\ny\r\nz");
  EXPECT_EQ('x', s.cell(45, 11).ch);
  EXPECT_EQ('y', s.cell(46, 12).ch);  // one row down, column after the x
  EXPECT_EQ('z', s.cell(41, 13).ch);
  EXPECT_EQ(2, s.wherex());
  EXPECT_EQ(4, s.wherey());
}

TEST_F(ScreenTest, ScrollMovesOnlyTheWindowAndBlanksItsLastRowInTheCurrentAttribute) {
  fill_pattern();
  s.window(11, 5, 20, 7);
  s.textattr(0x17);
  // Row 3 is the window's last, so the line feed has no row to step to and must scroll.
  s.gotoxy(1, 3);
  s.cprintf("\n");
  // Rows 6 and 7 moved up into 5 and 6 inside columns 11-20; row 7 is blank.
  EXPECT_EQ(std::string(10, pattern(6)), s.text(5, 11, 20));
  EXPECT_EQ(std::string(10, pattern(7)), s.text(6, 11, 20));
  EXPECT_EQ(std::string(10, ' '), s.text(7, 11, 20));
  EXPECT_EQ(0x17, s.cell(15, 7).attr);
  // Moved cells keep their own attribute; only the blanked row takes the current one.
  EXPECT_EQ(0x4E, s.cell(15, 6).attr);
  // Outside the window nothing moved.
  EXPECT_EQ(std::string(10, pattern(5)), s.text(5, 1, 10));
  EXPECT_EQ(std::string(60, pattern(5)), s.text(5, 21, 80));
  EXPECT_EQ(std::string(80, pattern(4)), s.text(4));
  EXPECT_EQ(std::string(80, pattern(8)), s.text(8));
  EXPECT_EQ(1, s.wherex());
  EXPECT_EQ(3, s.wherey());
}

TEST_F(ScreenTest, FillingTheLastCellOfTheWindowScrollsAtOnce) {
  s.window(1, 1, 4, 2);
  // Eight letters fill the 4 by 2 window exactly. The scroll comes with the h, not with a ninth
  // character, so "abcd" is already gone and the cursor waits on an empty last row.
  s.cprintf("abcdefgh");
  EXPECT_EQ("efgh", s.text(1, 1, 4));
  EXPECT_EQ("    ", s.text(2, 1, 4));
  EXPECT_EQ(1, s.wherex());
  EXPECT_EQ(2, s.wherey());
}

TEST_F(ScreenTest, BadWindowRectanglesAreIgnored) {
  struct Case {
    int l, t, r, b;
  };
  // The first four pass one screen edge by one, the next two have right before left or bottom
  // above top, and the last starts off the screen though its far corner is on it.
  const Case bad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                      {30, 5, 29, 9}, {30, 9, 40, 8}, {-5, -5, 10, 10}};
  for (const Case& c : bad) {
    Screen fresh;
    fresh.window(21, 3, 60, 10);
    // Away from home on purpose: an accepted window would send the cursor to 1,1.
    fresh.gotoxy(4, 5);
    fresh.window(c.l, c.t, c.r, c.b);
    text_info ti{};
    fresh.gettextinfo(&ti);
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    EXPECT_EQ(21, ti.winleft);
    EXPECT_EQ(3, ti.wintop);
    EXPECT_EQ(60, ti.winright);
    EXPECT_EQ(10, ti.winbottom);
    EXPECT_EQ(4, ti.curx);
    EXPECT_EQ(5, ti.cury);
  }
  // A one-cell window is a good one, and a new window homes the cursor.
  s.gotoxy(7, 7);
  s.window(80, 25, 80, 25);
  EXPECT_EQ(80, s.cursor_col());
  EXPECT_EQ(25, s.cursor_row());
}

TEST_F(ScreenTest, GotoxyOutsideTheWindowLeavesTheCursor) {
  s.window(11, 5, 20, 8);
  s.gotoxy(3, 2);
  // The window is 10 columns by 4 rows, so 11 and 5 are one too far although the screen has such
  // positions.
  const int bad[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 5}, {-1, 2}};
  for (const auto& p : bad) {
    s.gotoxy(p[0], p[1]);
    EXPECT_EQ(3, s.wherex());
    EXPECT_EQ(2, s.wherey());
  }
  s.gotoxy(10, 4);
  EXPECT_EQ(20, s.cursor_col());
  EXPECT_EQ(8, s.cursor_row());
}

TEST_F(ScreenTest, ClearingStaysInsideTheWindow) {
  fill_pattern();
  s.window(11, 5, 20, 7);
  s.textattr(0x70);
  s.gotoxy(4, 2);
  // Window column 4 is screen column 14: three letters stay to its left, and seven cells from the
  // cursor to the window's edge are blanked.
  s.clreol();
  EXPECT_EQ(std::string(3, pattern(6)) + std::string(7, ' '), s.text(6, 11, 20));
  EXPECT_EQ(0x70, s.cell(14, 6).attr);
  EXPECT_EQ(pattern(6), s.cell(21, 6).ch);
  EXPECT_EQ(4, s.wherex());
  EXPECT_EQ(2, s.wherey());

  // Unlike clreol, this also homes the cursor, here from 4,2.
  s.clrscr();
  for (int row = 5; row <= 7; ++row) {
    EXPECT_EQ(std::string(10, ' '), s.text(row, 11, 20));
    EXPECT_EQ(std::string(10, pattern(row)), s.text(row, 1, 10));
    EXPECT_EQ(std::string(60, pattern(row)), s.text(row, 21, 80));
  }
  EXPECT_EQ(std::string(80, pattern(8)), s.text(8));
  EXPECT_EQ(1, s.wherex());
  EXPECT_EQ(1, s.wherey());
}

TEST_F(ScreenTest, GettextAndPuttextCopyAbsoluteRectanglesCellByCell) {
  s.window(30, 10, 40, 12);  // the active window does not matter
  // Three columns by two rows make six cells, twelve bytes, stored row by row.
  const uint8_t in[] = {'a', 0x17, 'b', 0x1F, 0xCD, 0x70, 'c', 0x17, 'd', 0xF0, 0xBA, 0x07};
  ASSERT_EQ(1, s.puttext(2, 3, 4, 4, in));
  EXPECT_EQ("ab\xCD", s.text(3, 2, 4));
  EXPECT_EQ("cd\xBA", s.text(4, 2, 4));
  EXPECT_EQ(0xF0, s.cell(3, 4).attr);
  uint8_t out[sizeof in] = {};
  ASSERT_EQ(1, s.gettext(2, 3, 4, 4, out));
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));

  // A refused gettext copies nothing, not even for columns 79 and 80, which are on the screen.
  uint8_t sentinel[4] = {1, 2, 3, 4};
  EXPECT_EQ(0, s.gettext(79, 1, 81, 1, sentinel));
  EXPECT_EQ(0, s.puttext(1, 25, 1, 26, in));
  EXPECT_EQ(0, s.gettext(5, 5, 4, 5, sentinel));
  EXPECT_EQ(1, sentinel[0]);
}

TEST_F(ScreenTest, MovetextHandlesOverlappingRectangles) {
  s.cprintf("abcdef");
  // Source and destination share columns 3 to 6. A plain left to right copy would read cells it
  // had just overwritten and give "abababab".
  ASSERT_EQ(1, s.movetext(1, 1, 6, 1, 3, 1));
  EXPECT_EQ("ababcdef", s.text(1, 1, 8));
  // The opposite shift, which a plain right to left copy would spoil. Columns 7 and 8 lie outside
  // the destination and keep "ef".
  ASSERT_EQ(1, s.movetext(3, 1, 8, 1, 1, 1));
  EXPECT_EQ("abcdefef", s.text(1, 1, 8));

  Screen v;
  for (int row = 1; row <= 3; ++row) v.cprintf("%d\r\n", row);
  // The same overlap between rows: copying from the top down would repeat the 1 in all four.
  ASSERT_EQ(1, v.movetext(1, 1, 1, 3, 1, 2));
  EXPECT_EQ("1123", v.text(1, 1, 1) + v.text(2, 1, 1) + v.text(3, 1, 1) + v.text(4, 1, 1));

  // Six columns from 76 would end at 81.
  EXPECT_EQ(0, s.movetext(1, 1, 6, 1, 76, 1));  // destination off the screen
  EXPECT_EQ("abcdefef", s.text(1, 1, 8));
}

// The renderer redraws only rows whose generation passed the one it showed, so
// the generation must grow exactly when a cell's content changes.
TEST_F(ScreenTest, GenerationGrowsOnlyWhenACellActuallyChanges) {
  const uint8_t q17[] = {'q', 0x17}, q70[] = {'q', 0x70};
  // The rows run in order on one screen, so each starts from what the earlier ones left. The
  // second x changes nothing only because the first is there, and the clreol row sets 0x07 again
  // because 0x70 was still current and would alter the blanks.
  struct Row {
    const char* what;
    std::function<void(Screen&)> act;
    bool changes;
    int row;  // the one row whose generation moves (0: none)
  } rows[] = {
      {"a new character", [](Screen& s) { s.gotoxy(1, 3); s.putch('x'); }, true, 3},
      {"the same character again", [](Screen& s) { s.gotoxy(1, 3); s.putch('x'); }, false, 0},
      {"the same character, other attribute", [](Screen& s) { s.gotoxy(1, 3); s.textattr(0x70); s.putch('x'); }, true, 3},
      {"cursor moves and line breaks", [](Screen& s) { s.gotoxy(10, 10); s.cprintf("\r\n"); }, false, 0},
      {"cursor type", [](Screen& s) { s._setcursortype(kNoCursor); }, false, 0},
      {"puttext of a new cell", [&](Screen& s) { s.puttext(5, 5, 5, 5, q17); }, true, 5},
      {"puttext of the same cell", [&](Screen& s) { s.puttext(5, 5, 5, 5, q17); }, false, 0},
      {"puttext, attribute only", [&](Screen& s) { s.puttext(5, 5, 5, 5, q70); }, true, 5},
      {"puttext off the screen", [&](Screen& s) { s.puttext(0, 5, 5, 5, q17); }, false, 0},
      {"reading the state", [](Screen& s) { text_info ti{}; s.gettextinfo(&ti); }, false, 0},
      {"clreol over blanks", [](Screen& s) { s.textattr(0x07); s.gotoxy(1, 20); s.clreol(); }, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint64_t g = s.generation();
    // One entry more than there are rows, so that it is indexed by row number from 1.
    uint64_t before[Screen::kRows + 1];
    for (int row = 1; row <= Screen::kRows; ++row) before[row] = s.row_generation(row);
    r.act(s);
    EXPECT_EQ(s.generation() > g, r.changes);
    for (int row = 1; row <= Screen::kRows; ++row) {
      const bool moved = s.row_generation(row) != before[row];
      EXPECT_EQ(moved, row == r.row) << "row " << row;
      if (moved) {
        // A changed row carries the screen's newest number.
        EXPECT_EQ(s.row_generation(row), s.generation());
      }
    }
  }
}

TEST_F(ScreenTest, ScrollingAndClearingMarkEveryRowTheyChange) {
  s.window(1, 10, 80, 12);
  s.textattr(0x17);
  // The cells were blank already, but their attribute goes from 0x07 to 0x17, which counts as a
  // change.
  s.clrscr();
  const uint64_t g = s.generation();
  for (int row = 10; row <= 12; ++row) EXPECT_GT(s.row_generation(row), 0u) << row;
  EXPECT_EQ(s.row_generation(9), 0u);
  EXPECT_EQ(s.row_generation(13), 0u);
  // After the scroll the window holds "two", "three" and a blank row, so all three rows differ
  // from before.
  s.cprintf("one\r\ntwo\r\nthree\r\n");  // the last line feed scrolls
  EXPECT_EQ("two", s.text(10, 1, 3));
  for (int row = 10; row <= 12; ++row) EXPECT_GT(s.row_generation(row), g) << row;
  EXPECT_EQ(s.row_generation(13), 0u);
}

TEST_F(ScreenTest, ControlBytesOtherThanLineBreaksAreCharacters) {
  s.cprintf("\xC9\xCD\xBB");
  s.putch(0x01);
  EXPECT_EQ("\xC9\xCD\xBB\x01", s.text(1, 1, 4));
  // Backspace moves the cursor without erasing: from column 5 it goes back to 3, where the Z
  // replaces 0xBB and the 0x01 after it stays.
  s.cprintf("\b\bZ");
  EXPECT_EQ("\xC9\xCDZ\x01", s.text(1, 1, 4));
}

}  // namespace
}  // namespace kr7q
