#include "platform/screen.h"

#include <cstdio>
#include <vector>

namespace kr7q {

namespace {

bool rect_on_screen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= Screen::kCols && bottom <= Screen::kRows && left <= right &&
         top <= bottom;
}

}  // namespace

Screen::Screen() = default;

// A rectangle that is not wholly on the screen, or is upside down, leaves the
// active window as it was. A new window puts the cursor at its top left.
void Screen::window(int left, int top, int right, int bottom) {
  if (!rect_on_screen(left, top, right, bottom)) return;
  winleft_ = left;
  wintop_ = top;
  winright_ = right;
  winbottom_ = bottom;
  curx_ = 1;
  cury_ = 1;
}

// A position outside the active window is ignored: the cursor stays put.
void Screen::gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > winright_ - winleft_ + 1 || y > winbottom_ - wintop_ + 1) return;
  curx_ = x;
  cury_ = y;
}

int Screen::wherex() const { return curx_; }
int Screen::wherey() const { return cury_; }

void Screen::textattr(int attr) { attr_ = static_cast<uint8_t>(attr); }

int Screen::cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = vcprintf(fmt, ap);
  va_end(ap);
  return n;
}

int Screen::vcprintf(const char* fmt, va_list ap) {
  if (fmt == nullptr) return 0;
  char small[256];
  va_list copy;
  va_copy(copy, ap);
  const int len = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (len <= 0) return 0;
  const char* text = small;
  std::vector<char> big;
  if (static_cast<size_t>(len) >= sizeof small) {
    big.resize(static_cast<size_t>(len) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    text = big.data();
  }
  for (int i = 0; i < len; ++i) put_char_raw(static_cast<uint8_t>(text[i]));
  return len;
}

int Screen::cputs(const char* s) {
  if (s == nullptr) return 0;
  int last = 0;
  for (const char* p = s; *p; ++p) {
    last = static_cast<unsigned char>(*p);
    put_char_raw(static_cast<uint8_t>(last));
  }
  return last;
}

void Screen::putch(int c) { put_char_raw(static_cast<uint8_t>(c)); }

// One character of console output at the cursor. Line feed goes one row down in
// the same column, carriage return to the window's first column, backspace one
// column left (not past the first), bell does nothing on the screen. Any other
// byte is drawn; the cursor then wraps to the next row at the right edge, and a
// move below the bottom row scrolls the window up.
void Screen::put_char_raw(uint8_t c) {
  const int width = winright_ - winleft_ + 1;
  switch (c) {
    case '\n':
      new_line();
      break;
    case '\r':
      curx_ = 1;
      break;
    case '\b':
      if (curx_ > 1) --curx_;
      break;
    case '\a':
      break;
    default:
      set(winleft_ + curx_ - 1, wintop_ + cury_ - 1, Cell{c, attr_});
      if (++curx_ > width) {
        curx_ = 1;
        new_line();
      }
      break;
  }
}

void Screen::new_line() {
  if (++cury_ > winbottom_ - wintop_ + 1) {
    cury_ = winbottom_ - wintop_ + 1;
    scroll_up();
  }
}

// The window's rows move up one; its bottom row becomes blank in the current
// attribute. Cells outside the window are not touched.
void Screen::scroll_up() {
  for (int row = wintop_; row < winbottom_; ++row) {
    for (int col = winleft_; col <= winright_; ++col) set(col, row, cells_[row * kCols + (col - 1)]);
  }
  for (int col = winleft_; col <= winright_; ++col) set(col, winbottom_, Cell{' ', attr_});
}

void Screen::set(int col, int row, Cell c) {
  Cell& cell = cells_[(row - 1) * kCols + (col - 1)];
  if (cell == c) return;
  cell = c;
  row_generation_[row - 1] = ++generation_;
}

void Screen::clrscr() {
  for (int row = wintop_; row <= winbottom_; ++row) {
    for (int col = winleft_; col <= winright_; ++col) set(col, row, Cell{' ', attr_});
  }
  curx_ = 1;
  cury_ = 1;
}

void Screen::clreol() {
  const int row = wintop_ + cury_ - 1;
  for (int col = winleft_ + curx_ - 1; col <= winright_; ++col) set(col, row, Cell{' ', attr_});
}

int Screen::gettext(int left, int top, int right, int bottom, void* dest) const {
  if (!rect_on_screen(left, top, right, bottom) || dest == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(dest);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      const Cell& c = cells_[(row - 1) * kCols + (col - 1)];
      *out++ = c.ch;
      *out++ = c.attr;
    }
  }
  return 1;
}

int Screen::puttext(int left, int top, int right, int bottom, const void* src) {
  if (!rect_on_screen(left, top, right, bottom) || src == nullptr) return 0;
  const auto* in = static_cast<const uint8_t*>(src);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      set(col, row, Cell{in[0], in[1]});
      in += 2;
    }
  }
  return 1;
}

// Copies through a buffer of its own, so source and destination may overlap.
int Screen::movetext(int left, int top, int right, int bottom, int destleft, int desttop) {
  if (!rect_on_screen(left, top, right, bottom)) return 0;
  const int destright = destleft + (right - left);
  const int destbottom = desttop + (bottom - top);
  if (!rect_on_screen(destleft, desttop, destright, destbottom)) return 0;
  std::vector<uint8_t> buf(static_cast<size_t>((right - left + 1) * (bottom - top + 1)) * 2);
  gettext(left, top, right, bottom, buf.data());
  return puttext(destleft, desttop, destright, destbottom, buf.data());
}

void Screen::gettextinfo(text_info* r) const {
  if (r == nullptr) return;
  r->winleft = static_cast<uint8_t>(winleft_);
  r->wintop = static_cast<uint8_t>(wintop_);
  r->winright = static_cast<uint8_t>(winright_);
  r->winbottom = static_cast<uint8_t>(winbottom_);
  r->attribute = attr_;
  r->normattr = 0x07;
  r->currmode = 3;  // 80-column colour text
  r->screenheight = kRows;
  r->screenwidth = kCols;
  r->curx = static_cast<uint8_t>(curx_);
  r->cury = static_cast<uint8_t>(cury_);
}

void Screen::_setcursortype(int type) {
  if (type < kNoCursor || type > kNormalCursor) return;
  cursor_type_ = type;
}

// Positions off the screen read as a blank cell in the normal attribute.
const Cell& Screen::cell(int col, int row) const {
  static const Cell kOffScreen{};
  if (col < 1 || col > kCols || row < 1 || row > kRows) return kOffScreen;
  return cells_[(row - 1) * kCols + (col - 1)];
}

std::string Screen::text(int row, int from, int to) const {
  std::string s;
  if (row < 1 || row > kRows) return s;
  if (from < 1) from = 1;
  if (to > kCols) to = kCols;
  for (int col = from; col <= to; ++col) s.push_back(static_cast<char>(cells_[(row - 1) * kCols + (col - 1)].ch));
  return s;
}

}  // namespace kr7q
