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

struct text_info {
  uint8_t winleft, wintop, winright, winbottom;
  uint8_t attribute, normattr;
  uint8_t currmode;
  uint8_t screenheight, screenwidth;
  uint8_t curx, cury;  // window-relative
};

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

  Screen();

  // Console operations.
  void window(int left, int top, int right, int bottom);
  void gotoxy(int x, int y);
  int wherex() const;
  int wherey() const;
  void textattr(int attr);
  // printf-style output at the cursor in the current attribute. "\n" moves one
  // row down (same column), "\r" to the window's first column; text reaching
  // the right edge continues on the next row; a move below the last row
  // scrolls the window up one row. Returns the number of characters output.
  int cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vcprintf(const char* fmt, va_list ap);
  int cputs(const char* s);
  void putch(int c);
  void clrscr();
  void clreol();
  // Rectangles of cells, 2 bytes a cell (character, attribute), row by row.
  // Return 1, or 0 when the rectangle is not on the screen.
  int gettext(int left, int top, int right, int bottom, void* dest) const;
  int puttext(int left, int top, int right, int bottom, const void* src);
  int movetext(int left, int top, int right, int bottom, int destleft, int desttop);
  void gettextinfo(text_info* r) const;
  void _setcursortype(int type);

  // Reading the model (absolute, 1-based).
  const Cell& cell(int col, int row) const;
  // The characters of a row from column `from` to `to`, as CP437 bytes.
  std::string text(int row, int from = 1, int to = kCols) const;
  int cursor_type() const { return cursor_type_; }
  // Absolute cursor position.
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
