#include "console/cons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/key_codes.h"
#include "console/palette.h"
#include "platform/glyphs.h"

namespace kr7q {

namespace {

// The pane where progress and result lines scroll: cleared from column 35,
// written from column 40.
constexpr int kPaneLeft = 35;
constexpr int kPaneTextLeft = 40;
constexpr int kPaneRight = 80;
constexpr int kPaneTop = 19;
constexpr int kPaneBottom = 23;

constexpr int kPromptRow = 24;
constexpr int kBarRow = 25;

constexpr const char* kHitAnyKey = "                    HIT ANY KEY";

}  // namespace

const char* const Cons::fn_key_s[10] = {"1:END  ", "2:     ", "3:     ", "4:MEM  ", "5:CUSTO",
                                        "6:PTDAT", "7:VTDAT", "8:     ", "9:P OFF", "0:P ON "};

Cons::Cons(Screen& screen, Keyboard& keyboard, Clock& clock)
    : screen_(screen), keyboard_(keyboard), clock_(clock) {
  // An unmatched window_load before any save brings back the screen as it was
  // found rather than an all-zero state (which would also mean black on black).
  screen_.gettextinfo(&ti[0]);
}

// ---------------------------------------------------------------------------
// Helpers

uint8_t Cons::current_attr() const {
  text_info info{};
  screen_.gettextinfo(&info);
  return info.attribute;
}

void Cons::put_cells(int col, int row, const char* s, int len, uint8_t attr) {
  if (s == nullptr || row < 1 || row > Screen::kRows) return;
  for (int i = 0; i < len; ++i) {
    const int c = col + i;
    if (c < 1 || c > Screen::kCols) continue;
    const uint8_t cell[2] = {static_cast<uint8_t>(s[i]), attr};
    screen_.puttext(c, row, c, row, cell);
  }
}

void Cons::idle() {
  if (keyboard_.key_waiting()) return;
  // Wake when the clock on screen turns to its next second.
  const int64_t wall = clock_.wall_ms();
  clock_.wait_until(clock_.now_ms() + (1000 - ((wall % 1000) + 1000) % 1000));
}

// ---------------------------------------------------------------------------
// Screen set-up and the stack of text states

void Cons::text_init() {
  screen_.window(1, 1, Screen::kCols, Screen::kRows);
  screen_.textattr(palette::kNormal);
  screen_.clrscr();
  screen_._setcursortype(kNoCursor);
}

void Cons::text_return() {
  screen_._setcursortype(kNormalCursor);
  screen_.window(1, 1, Screen::kCols, Screen::kRows);
  screen_.textattr(palette::kNormal);
  screen_.clrscr();
}

// Saves window, attribute and cursor, then selects the whole screen with the
// cursor where it stood. When all ten entries are in use the state is not
// stored (the stack never overflows); the whole screen is still selected so the
// caller draws where it means to, and the matching window_load is counted off
// without disturbing the saved entries beneath.
void Cons::window_save() {
  const int col = screen_.cursor_col();
  const int row = screen_.cursor_row();
  if (ti_level >= static_cast<int>(std::size(ti))) {
    ++ti_refused_;
  } else {
    screen_.gettextinfo(&ti[ti_level]);
    ++ti_level;
  }
  screen_.window(1, 1, Screen::kCols, Screen::kRows);
  screen_.gotoxy(col, row);
}

void Cons::window_load() {
  if (ti_refused_ > 0) {
    --ti_refused_;
    return;
  }
  if (ti_level > 0) --ti_level;
  const text_info& t = ti[ti_level];
  screen_.window(t.winleft, t.wintop, t.winright, t.winbottom);
  screen_.gotoxy(t.curx, t.cury);
  screen_.textattr(t.attribute);
}

// ---------------------------------------------------------------------------
// The pop-up box

// Saves the cells under the box and draws its double frame. The frame is put
// straight into the cells, so a box that touches the bottom right corner of the
// screen does not scroll it. Boxes may be stacked a few deep (each restores what
// it covered, last opened first closed); one that cannot be saved whole is not
// drawn at all, since its close could not put the screen back.
void Cons::win_open(int x, int y, int w, int h) {
  if (box_depth_ == kMaxBoxes) {
    ++box_refused_;
    return;
  }
  int offset = 0;
  if (box_depth_ > 0) {
    const Box& below = boxes_[box_depth_ - 1];
    offset = below.offset + (below.saved ? below.w * below.h * 2 : 0);
  }
  Box box{x, y, w, h, offset, false};
  const bool fits = w >= 2 && h >= 2 && x >= 1 && y >= 1 && x + w - 1 <= Screen::kCols &&
                    y + h - 1 <= Screen::kRows &&
                    offset + w * h * 2 <= static_cast<int>(sizeof wbuffer);
  if (fits && screen_.gettext(x, y, x + w - 1, y + h - 1, wbuffer + offset) == 1) {
    box.saved = true;
    std::string line(static_cast<size_t>(w), ' ');
    line.front() = glyph::kDoubleV;
    line.back() = glyph::kDoubleV;
    for (int row = y + 1; row <= y + h - 2; ++row) put_cells(x, row, line.data(), w, palette::kFrame);
    std::fill(line.begin(), line.end(), glyph::kDoubleH);
    line.front() = glyph::kDoubleTopLeft;
    line.back() = glyph::kDoubleTopRight;
    put_cells(x, y, line.data(), w, palette::kFrame);
    line.front() = glyph::kDoubleBotLeft;
    line.back() = glyph::kDoubleBotRight;
    put_cells(x, y + h - 1, line.data(), w, palette::kFrame);
    // The cursor rests after the last corner (ignored if that is off the window).
    text_info info{};
    screen_.gettextinfo(&info);
    screen_.gotoxy(x + w - info.winleft + 1, y + h - 1 - info.wintop + 1);
  }
  boxes_[box_depth_++] = box;
  wx = x;
  wy = y;
  wdx = w;
  wdy = h;
  screen_.textattr(palette::kNormal);
}

void Cons::win_close() {
  if (box_refused_ > 0) {
    --box_refused_;
    return;
  }
  if (box_depth_ == 0) return;
  const Box box = boxes_[--box_depth_];
  if (box.saved) screen_.puttext(box.x, box.y, box.x + box.w - 1, box.y + box.h - 1, wbuffer + box.offset);
  if (box_depth_ > 0) {
    const Box& top = boxes_[box_depth_ - 1];
    wx = top.x;
    wy = top.y;
    wdx = top.w;
    wdy = top.h;
  }
}

// ---------------------------------------------------------------------------
// The message pane and the right-hand column

void Cons::win_disp_cls() {
  screen_.window(kPaneLeft, kPaneTop, kPaneRight, kPaneBottom);
  screen_.clrscr();
  dx = screen_.wherex();
  dy = screen_.wherey();
}

void Cons::clear_pane() {
  window_save();
  win_disp_cls();
  window_load();
}

void Cons::win_disp_disp(const char* s) {
  window_save();
  screen_.window(kPaneTextLeft, kPaneTop, kPaneRight, kPaneBottom);
  screen_.gotoxy(dx, dy);
  screen_.cprintf("%s", s != nullptr ? s : "");
  dx = screen_.wherex();
  dy = screen_.wherey();
  screen_.textattr(palette::kNormal);
  screen_.clreol();
  window_load();
}

void Cons::show_notices() {
  if (!notice_source_) return;
  const std::string line = notice_source_();
  if (!line.empty()) win_disp_ext(line.c_str());
}

void Cons::win_disp_ext(const char* s) {
  screen_.textattr(palette::kNormal);
  win_disp_disp("\n\r ");
  screen_.textattr(palette::kHighlight);
  win_disp_disp(s);
  screen_.textattr(palette::kNormal);
}

void Cons::win_232c_cls() {
  window_save();
  screen_.window(76, 3, 80, 17);
  screen_.clrscr();
  window_load();
}

// ---------------------------------------------------------------------------
// Keys

unsigned int Cons::in_key_() {
  if (!keyboard_.key_waiting()) return 0;
  return kc::code(keyboard_.read_key());
}

void Cons::clear_key_buf() {
  // Drains the queue; a stray all-zero key word does not stop the draining.
  while (keyboard_.key_waiting()) in_key_();
}

void Cons::stop_on(std::initializer_list<unsigned int> keys) {
  std::fill(std::begin(stop_keys_), std::end(stop_keys_), 0u);
  size_t i = 0;
  for (const unsigned int k : keys)
    if (i < std::size(stop_keys_)) stop_keys_[i++] = k;
}

bool Cons::is_stop_key(unsigned int k) const {
  return k != 0 && std::find(std::begin(stop_keys_), std::end(stop_keys_), k) != std::end(stop_keys_);
}

void Cons::stop_if_queued() {
  bool queued = false;
  for (const unsigned int k : stop_keys_) queued = queued || (k != 0 && keyboard_.key_queued(static_cast<uint16_t>(k)));
  if (!queued) return;
  for (;;) {
    const unsigned int k = in_key_();
    if (is_stop_key(k)) throw KeyStop(k);
  }
}

unsigned int Cons::wait_in_key() {
  const unsigned int k = in_key_();
  if (is_stop_key(k)) throw KeyStop(k);
  return k;
}

unsigned int Cons::wait_key() {
  stop_if_queued();
  for (;;) {
    if (const unsigned int k = wait_in_key()) return k;
    idle();
  }
}

unsigned int Cons::urgent_key() { return kc::code(keyboard_.urgent_key()); }

unsigned int Cons::poll_urgent_key() {
  clock_.wait_until(clock_.now_ms());  // a deadline already here: looks, never blocks
  return urgent_key();
}

void Cons::stop_for(unsigned int k, std::string note) {
  // The keys before it are dropped with it, as the loop's own read does.
  while (keyboard_.key_waiting() && in_key_() != k) {
  }
  throw KeyStop(k, std::move(note));
}

unsigned int Cons::loop_key() {
  if (const uint16_t w = keyboard_.read_urgent_key()) return kc::code(w);
  return in_key_();
}

void Cons::unwind() {
  box_refused_ = 0;
  while (box_depth_ > 0) win_close();
  ti_refused_ = 0;
  if (ti_level > 0) {
    ti_level = 1;
    window_load();
  }
  screen_._setcursortype(kNoCursor);
  const std::string blank(Screen::kCols, ' ');
  put_cells(1, kPromptRow, blank.data(), Screen::kCols, palette::kNormal);
  screen_.textattr(palette::kNormal);
}

// ---------------------------------------------------------------------------
// Function-key bar, prompt line, clock

void Cons::fn_disp(int no) {
  if (no < 1 || no > 10) return;
  window_save();
  screen_.textattr(palette::kHighlight);
  screen_.gotoxy(no * 8 - 7, kBarRow);
  screen_.cprintf("%-7.7s", fn_key_s[no - 1]);
  window_load();
}

void Cons::fn_disp_all() {
  for (int no = 1; no <= 10; ++no) fn_disp(no);
}

// The blocking prompt on row 24: only a key pressed while it is shown ends it,
// and that key is used up. The text is cut to the 80 columns of the row. A
// stop key is no answer (unless flg says it is): it ends the prompt and acts.
void Cons::err_disp(const char* s, int flg) {
  const bool stop_keys_answer = flg == kStopKeysAnswer;
  if (!stop_keys_answer) stop_if_queued();
  clear_key_buf();
  window_save();
  screen_.textattr(palette::kPrompt);
  screen_.gotoxy(1, kPromptRow);
  screen_.cprintf("%-80.80s", s != nullptr ? s : "");
  while ((stop_keys_answer ? in_key_() : wait_in_key()) == 0) {
    clock_.delay(300);
    clock_.delay(260);
  }
  clock_.delay(260);
  screen_.textattr(palette::kNormal);
  screen_.gotoxy(1, kPromptRow);
  screen_.cprintf("%80s", "");
  window_load();
}

void Cons::timedate_set(int flg, char* s) {
  if (s == nullptr) return;
  s[0] = '\0';
  const LocalTime t = clock_.local_time();
  int at = 0;
  if (flg & 1) {
    std::snprintf(s, 11, "%04d/%02d/%02d", t.year, t.mon, t.day);
    at = 10;
  }
  if (flg & 2) std::snprintf(s + at, 10, " %02d:%02d:%02d", t.hour, t.min, t.sec);
}

// Written straight into row 1 from column 62 in the current attribute: the
// caller's window and cursor stay as they are.
void Cons::timedate_print() {
  char s[21];
  timedate_set(3, s);
  put_cells(62, 1, s, static_cast<int>(std::strlen(s)), current_attr());
}

// ---------------------------------------------------------------------------
// Selection menu and result box

// Rows are drawn inside the box opened last, each cut or filled to its inner
// width; a list longer than the box offers only the rows that fit in it, so
// nothing is drawn where win_close would not restore it.
int Cons::win_sel(const char* const* str, int n) {
  const int width = wdx - 2;
  const int rows = std::min(n, wdy - 2);
  if (str == nullptr || rows < 1 || width < 1) return -1;

  auto draw = [&](int i, uint8_t attr) {
    std::string line(static_cast<size_t>(width), ' ');
    if (str[i] != nullptr) {
      const size_t len = std::min(std::strlen(str[i]), static_cast<size_t>(width));
      line.replace(0, len, str[i], len);
    }
    put_cells(wx + 1, wy + 1 + i, line.data(), width, attr);
  };

  stop_if_queued();
  screen_.textattr(palette::kNormal);
  for (int i = 0; i < rows; ++i) draw(i, palette::kNormal);
  int cur = 0;
  for (;;) {
    const unsigned int k = wait_in_key();
    draw(cur, palette::kHighlight);
    screen_.textattr(palette::kNormal);
    if (k == kc::kTab || k == kc::kDown) {
      draw(cur, palette::kNormal);
      cur = (cur + 1) % rows;
    } else if (k == kc::kUp) {
      draw(cur, palette::kNormal);
      cur = (cur + rows - 1) % rows;
    } else if (k == kc::kEnter) {
      return cur;
    } else if (k == kc::kEsc || kc::is_function_key(k)) {
      return -1;
    } else if (k == 0) {
      idle();
    }
  }
}

void Cons::ack_nack_disp(const char* text, uint8_t attr, int flg) {
  if (text == nullptr || *text == '\0') return;
  win_open(30, 11, 20, 3);
  screen_.textattr(palette::kNormal);
  put_cells(34, 12, text, static_cast<int>(std::strlen(text)), attr);
  screen_.textattr(palette::kNormal);
  err_disp(kHitAnyKey, flg);
  win_close();
}

int Cons::win_menu(int x, int y, int w, int h, const char* const* rows, int n, const char* title) {
  win_open(x, y, w, h);
  if (title) {
    screen_.gotoxy(x + 8, y);
    screen_.cputs(title);
  }
  const int wret = win_sel(rows, n);
  win_close();
  return wret;
}

}  // namespace kr7q
