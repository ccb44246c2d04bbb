#pragma once
// The 80x25 text screen as a grid of cells (code page 437 character, attribute
// byte) with the text-window state and the console operations that the station
// draws with. It is plain data: the program shows it on the terminal
// (terminal.h) and tests read it.
//
// Coordinates are 1-based. window() takes absolute screen coordinates; gotoxy,
// wherex/wherey and text output are relative to the active window and never
// leave it. gettext/puttext/movetext take absolute rectangles.
#include <cstdarg>
#include <cstdint>
#include <string>

namespace kr7q {

// The text state gettextinfo reports: the active window (absolute, 1-based,
// corners included), the current and normal attribute, the video mode, the
// screen's size and the cursor.
struct text_info {
  uint8_t winleft, wintop, winright, winbottom;
  uint8_t attribute, normattr;
  uint8_t currmode;
  uint8_t screenheight, screenwidth;
  uint8_t curx, cury;  // window-relative
};

// One character cell: a CP437 byte and its attribute (see textattr).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum CursorType { kNoCursor = 0, kSolidCursor = 1, kNormalCursor = 2 };

class Screen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  // A blank screen in attribute 0x07, the whole screen as the window, the
  // cursor at the top left and shown as kNormalCursor.
  Screen();

  // Console operations.
  // Makes the rectangle from column left, row top to column right, row bottom
  // (absolute, 1-based, corners included) the active window and puts the
  // cursor at its top left. A rectangle not wholly on the screen, or upside
  // down, is ignored: the window stays as it was.
  void window(int left, int top, int right, int bottom);
  // Moves the cursor to column x, row y of the active window (1-based); a
  // position outside the window is ignored.
  void gotoxy(int x, int y);
  // The cursor's column and row within the active window, from 1.
  int wherex() const;
  int wherey() const;
  // The attribute of what is written from now on: foreground colour in the low
  // four bits, background in the next three, blink in the top bit (only the
  // low eight bits of attr count).
  void textattr(int attr);
  // printf-style output at the cursor in the current attribute. "\n" moves one
  // row down (same column), "\r" to the window's first column, "\b" one column
  // left (not past the first), "\a" nothing; text reaching the right edge
  // continues on the next row; a move below the last row scrolls the window
  // up one row. Returns the number of characters output (0 for a null fmt).
  int cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // cprintf with the arguments in ap (which it consumes). Returns the same.
  int vcprintf(const char* fmt, va_list ap);
  // Writes the bytes of s as cprintf("%s") would. Returns the last byte
  // written (0 to 255), or 0 for an empty or null s.
  int cputs(const char* s);
  // Writes one byte (the low eight bits of c) as cprintf would.
  void putch(int c);
  // Fills the active window with blanks in the current attribute; the cursor
  // goes to its top left.
  void clrscr();
  // Blanks the cursor's row of the active window from the cursor to the
  // window's right edge, in the current attribute; the cursor stays.
  void clreol();
  // Rectangles of cells, 2 bytes a cell (character, attribute), row by row,
  // corners given as window() takes them (absolute, included). gettext copies
  // them into dest ((right-left+1) * (bottom-top+1) * 2 bytes), puttext writes
  // them from src. Return 1, or 0 (nothing copied) when the rectangle is not
  // on the screen or the buffer is null.
  int gettext(int left, int top, int right, int bottom, void* dest) const;
  int puttext(int left, int top, int right, int bottom, const void* src);
  // Copies the rectangle so that its top left lands at (destleft, desttop);
  // the two may overlap. Returns 1, or 0 (nothing moved) when either
  // rectangle is not on the screen.
  int movetext(int left, int top, int right, int bottom, int destleft, int desttop);
  // Fills *r with the active window, the attribute, the cursor (window-
  // relative), the screen's size and mode 3 (80-column colour text); nothing
  // for a null r.
  void gettextinfo(text_info* r) const;
  // kNoCursor, kSolidCursor or kNormalCursor; any other value is ignored.
  void _setcursortype(int type);

  // Reading the model (absolute, 1-based).
  // The cell at column col, row row; a blank in attribute 0x07 off the screen.
  const Cell& cell(int col, int row) const;
  // The characters of a row from column `from` to `to` (both included, kept
  // to 1..80), as CP437 bytes; empty for a row off the screen.
  std::string text(int row, int from = 1, int to = kCols) const;
  // The cursor's shape as last set by _setcursortype.
  int cursor_type() const { return cursor_type_; }
  // Absolute cursor position: column 1..80, row 1..25.
  int cursor_col() const { return winleft_ + curx_ - 1; }
  int cursor_row() const { return wintop_ + cury_ - 1; }
  // Grows whenever a cell's character or attribute actually changes; writing
  // what a cell already holds, moving the cursor or changing its type leaves
  // it alone (a renderer compares the cursor itself). An unchanged screen
  // therefore costs a renderer one comparison.
  uint64_t generation() const { return generation_; }
  // The generation of the last change in that row (1..25); 0 for a row never
  // changed or off the screen. A renderer redraws the rows whose value passed
  // the generation it last showed.
  uint64_t row_generation(int row) const {
    return row >= 1 && row <= kRows ? row_generation_[row - 1] : 0;
  }

 private:
  void put_char_raw(uint8_t c);
  void new_line();
  void scroll_up();
  // Writes one cell (absolute, on the screen); counts a change only when the
  // cell held something else.
  void set(int col, int row, Cell c);

  Cell cells_[kCols * kRows];
  int winleft_ = 1, wintop_ = 1, winright_ = kCols, winbottom_ = kRows;
  int curx_ = 1, cury_ = 1;
  uint8_t attr_ = 0x07;
  int cursor_type_ = kNormalCursor;
  uint64_t generation_ = 0;                  // last content change, see generation()
  uint64_t row_generation_[kRows] = {};      // per row: generation of its last change
};

}  // namespace kr7q
