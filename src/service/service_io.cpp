// The shared pieces of the service screens.
#include "service/service_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "console/palette.h"

namespace kr7q::service {

std::string strf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return {};
  // vsnprintf returns the length the whole text would have had, so a result of 256 or more is cut
  // to the 255 characters that fit. The count is passed along because a string built from the
  // pointer alone would end at the first zero byte.
  return std::string(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
}

void put_at(Cons& cons, int col, int row, const std::string& text) {
  Screen& screen = cons.screen();
  cons.window_save();
  screen.textattr(palette::kNormal);
  screen.gotoxy(col, row);
  // Character by character, so a zero byte is a cell of its own.
  for (const char c : text) screen.putch(static_cast<unsigned char>(c));
  cons.window_load();
}

Exchange send_shown(Bench& bench, const char* name, std::span<const uint8_t> data, const std::string& written) {
  Exchange ex = bench.session.exchange(name, data);
  if (!written.empty()) bench.session.record_memory_write(written, ex);
  if (!ex.ok()) bench.unit.result_box(ex);
  return ex;
}

std::string entry_name(const char* row) {
  std::string out;
  for (const char* p = row; *p; ++p) {
    if (*p != ' ') {
      out += *p;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Both words are five characters with their blank, hence the fixed erase. The trailing blank is
  // already gone here, so a row that is only PROG keeps its name.
  for (const char* first : {"PROG ", "VIEW "})
    if (out.rfind(first, 0) == 0) out.erase(0, 5);
  return out;
}

Frame frame_of(const Exchange& ex) {
  Frame f{};
  std::copy_n(ex.reply.begin(), std::min(ex.reply.size(), f.size()), f.begin());
  return f;
}

bool answer_has(Bench& bench, const Exchange& ex, int n, const char* what) {
  const int got = answer_bytes(ex);
  if (got >= n) return true;
  bench.cons.win_disp_ext(strf(" ANSWER TOO SHORT: %d OF %d BYTES ", got, n).c_str());
  bench.cons.win_disp_ext(what);
  bench.cons.err_disp(kHitAnyKey, 0);
  return false;
}

void show_lines(Bench& bench, const Win& win, int col, int row, const std::vector<std::string>& lines) {
  // A line longer than the window would stay on the screen after the window
  // closes: the window grows to the right to hold it.
  int dx = win.dx;
  // With win.x 10 and col 12, a line of 30 characters ends at column 41 and needs 12 + 30 + 1 - 10
  // = 33 columns, which puts the right border at column 42.
  for (const std::string& l : lines) dx = std::max(dx, col + static_cast<int>(l.size()) + 1 - win.x);
  dx = std::min(dx, Screen::kCols - win.x + 1);
  bench.cons.win_open(win.x, win.y, dx, win.dy);
  for (size_t i = 0; i < lines.size(); ++i) put_at(bench.cons, col, row + static_cast<int>(i), lines[i]);
  bench.cons.err_disp(kHitAnyKey, 0);
  bench.cons.win_close();
}

int ask(Bench& bench, const Prompt& p, char* field) {
  return bench.cons.input_str2(p.title, field, p.width, kPromptCol, p.row, Cons::kFieldText);
}

unsigned int wait_key(Cons& cons) { return cons.wait_key(); }

}  // namespace kr7q::service
