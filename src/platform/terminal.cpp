#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/excerpt.h"
#include "platform/key_decoder.h"
#include "platform/keymap.h"

namespace kr7q {

namespace {

// DOS colour number -> curses colour number. DOS counts blue as 1 and red as 4,
// curses the other way round; DOS 6 (brown) is the terminal's (dark) yellow.
constexpr int kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
                  COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7,
              "CellLook documents the curses colour numbers");

SCREEN* as_screen(void* p) { return static_cast<SCREEN*>(p); }

bool usable_string(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0'; }

}  // namespace

CellLook look_for(uint8_t attr, int colours, int pairs) {
  const int fg_dos = attr & 0x0F;
  const int bg_dos = (attr >> 4) & 0x07;
  CellLook lk;
  lk.blink = (attr & 0x80) != 0;
  const bool bright = (fg_dos & 0x08) != 0;
  if (colours >= 16 && pairs >= 129) {
    // Bright foregrounds as the terminal's bright colours: one pair per DOS
    // foreground (16) and background (8).
    lk.fg = kDosToCurses[fg_dos & 7] + (bright ? 8 : 0);
    lk.bg = kDosToCurses[bg_dos];
    lk.pair = 1 + bg_dos * 16 + fg_dos;
  } else if (colours >= 8 && pairs >= 64) {
    // Eight colours, 64 pairs (0..63, the Linux console): bright as bold. Pair
    // 0 is the terminal's default colours, so it goes to light grey on black,
    // which is what those usually are.
    lk.fg = kDosToCurses[fg_dos & 7];
    lk.bg = kDosToCurses[bg_dos];
    lk.bold = bright;
    lk.pair = bg_dos * 8 + (7 - (fg_dos & 7));
  } else {
    lk.bold = bright;
    lk.reverse = bg_dos == 7 || (bg_dos != 0 && (fg_dos & 7) == 0);
  }
  return lk;
}

std::vector<std::string> wrap_text(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  const size_t w = static_cast<size_t>(width);
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end;
    if (!line.empty() && line.size() + 1 + word.size() > w) {
      lines.push_back(line);
      line.clear();
    }
    // A word wider than the line fills whole lines first.
    while (word.size() > w) {
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
      lines.push_back(word.substr(0, w));
      word.erase(0, w);
    }
    if (word.empty()) continue;
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

Terminal::~Terminal() { stop(); }

bool Terminal::start(Screen& screen, PollClock& clock, std::string* why) {
  if (started_) return true;
  const auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    return fail("standard input and output are not a terminal: start the station in a terminal");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return fail("TERM is not set: set it to the terminal's type (e.g. xterm-256color)");

  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // numbers on screen and in the log keep their decimal point
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  SCREEN* sp = newterm(nullptr, stdout, stdin);
  if (sp == nullptr)
    return fail("unknown terminal type \"" + excerpt(term) + "\": set TERM to one this system knows");
  set_term(sp);
  // A terminal that cannot place the cursor shows the screen as one run-on
  // line while the keys still act (F10 powers the handset): refuse it.
  if (!usable_string(tigetstr(const_cast<char*>("cup"))) || tigetflag(const_cast<char*>("hc")) > 0 ||
      tigetflag(const_cast<char*>("gn")) > 0) {
    endwin();
    delscreen(sp);
    return fail("terminal type \"" + excerpt(term) +
                "\" cannot place the cursor, which the station's screen needs: run it in xterm, "
                "tmux or the console, or set TERM to the terminal's real type");
  }
  term_ = sp;
  screen_ = &screen;
  clock_ = &clock;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Keys are read from the descriptor and decoded by the station itself
  // (KeyDecoder), never by curses: curses would give up on a sequence after
  // its escape delay and hand its tail out as typed characters.
  nodelay(stdscr, TRUE);
  colours_ = 0;
  pairs_ = 0;
  // NO_COLOR set to anything asks for the drawing of a terminal without
  // colours: curses' colours are then not started at all.
  if (std::getenv("NO_COLOR") == nullptr && has_colors() && start_color() == OK) {
    colours_ = COLORS;
    pairs_ = COLOR_PAIRS;
    // Pair 0 as the terminal's own colours: curses returns to pair 0 at the
    // end of every update, which then costs one attribute reset instead of a
    // reset and four colour sequences.
    use_default_colors();
  }
  pair_ready_.assign(static_cast<size_t>(std::max(pairs_, 0)), false);
  define_keys();
  size_rows_ = LINES;
  size_cols_ = COLS;

  // Keys are read only when the clock's poll finds input.
  typeahead(-1);
  clock.add_fd(STDIN_FILENO, [this](short revents) { on_input(revents); });
  clock.add_source(&held_);
  clock.set_display(this);
  started_ = true;
  full_redraw_ = true;
  too_small_ = false;
  shown_cursor_ = CursorLook{};
  render();
  return true;
}

void Terminal::stop() {
  if (!started_) return;
  started_ = false;
  if (clock_ != nullptr) {
    clock_->remove_fd(STDIN_FILENO);
    clock_->remove_source(&held_);
    clock_->set_display(nullptr);
  }
  attrset(A_NORMAL);
  curs_set(1);
  endwin();  // modes, colours and cursor back; the terminal shows its own screen again
  delscreen(as_screen(term_));
  term_ = nullptr;
  std::fflush(stdout);
}

void Terminal::define_keys() {
  // The terminal entry's own strings first, then the table's sequences for
  // what the entry lacks (the Linux console's keypad before xterm's F keys
  // there). Only sequences starting with Esc need the decoder: single bytes
  // (Backspace as ^H or DEL) are characters.
  std::vector<std::pair<std::string, uint16_t>> seqs;
  const auto add = [&seqs](const char* text, uint16_t word) {
    if (text != nullptr && text[0] == '\033' && text[1] != '\0') seqs.emplace_back(text, word);
  };
  for (const KeyBinding& b : key_bindings()) {
    if (b.kind != KeyBinding::kCapability) continue;
    const char* seq = tigetstr(const_cast<char*>(b.text));
    if (usable_string(seq)) add(seq, b.word);
  }
  const char* term = termname();
  if (term != nullptr && is_linux_console(term))
    for (const KeyBinding& b : linux_console_bindings()) add(b.text, b.word);
  for (const KeyBinding& b : key_bindings())
    if (b.kind == KeyBinding::kSequence) add(b.text, b.word);
  decoder_ = std::make_unique<KeyDecoder>(std::move(seqs), utf8_);
}

void Terminal::on_input(short revents) {
  // A terminal that went away keeps standard input "readable" for ever: stop
  // watching it and end the program as a hang-up does.
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    hang_up();
    return;
  }
  pump_keys((revents & POLLIN) != 0);
}

void Terminal::hang_up() {
  clock_->remove_fd(STDIN_FILENO);
  clock_->post_signal(SIGHUP);
}

void Terminal::pump_keys(bool readable) {
  if (!started_ || decoder_ == nullptr) return;
  dropped_ = false;
  // Everything the terminal has sent is read now, with no read-ahead kept
  // anywhere but the decoder: what poll reports is all there is.
  for (int round = 0; round < 64; ++round) {
    // The first read is the one poll reported; after it (or without it) only
    // bytes known to wait are read, so the read never blocks.
    if (round > 0 || !readable) {
      int waiting = 0;
      if (::ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0) break;
    }
    uint8_t buf[512];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) {
      hang_up();  // the raw terminal reads at least one byte unless it is gone
      break;
    }
    if (n < 0) break;  // EINTR or EAGAIN: the next poll tells again
    decoded_.clear();
    decoder_->feed(buf, static_cast<size_t>(n), clock_->now_ms(), decoded_);
    take_decoded();
  }
  // Keys typed beyond the buffer are dropped with one beep per burst, as the
  // PC beeps at a full keyboard buffer.
  if (dropped_) beep();
}

void Terminal::take_decoded() {
  for (const uint16_t w : decoded_) {
    if (w == KeyDecoder::kInterrupt) {
      // Ctrl-C: raw mode keeps the tty from signalling; end the program the same way.
      if (clock_ != nullptr) clock_->post_signal(SIGINT);
    } else {
      push_key(w);
    }
  }
  decoded_.clear();
}

int64_t Terminal::HeldKeys::next_due_ms() const {
  return terminal_.decoder_ != nullptr ? terminal_.decoder_->due_ms() : kNever;
}

void Terminal::HeldKeys::run_due(int64_t now_ms) {
  if (terminal_.decoder_ == nullptr) return;
  terminal_.dropped_ = false;
  terminal_.decoded_.clear();
  terminal_.decoder_->expire(now_ms, terminal_.decoded_);
  terminal_.take_decoded();
  if (terminal_.dropped_) beep();
}

// While the terminal is too small for the station's screen the operator cannot
// see what a key would do (start a mode, power the handset), so keys are
// dropped until it is large enough again; Ctrl-C still ends the program.
void Terminal::push_key(uint16_t word) {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < Screen::kRows || cols < Screen::kCols) return;
  if (!keys_.push(word)) dropped_ = true;
}

bool Terminal::key_waiting() { return !keys_.empty(); }

uint16_t Terminal::read_key() {
  return keys_.pop();
}

void Terminal::bell() {
  if (started_) beep();
}

void Terminal::draw_cell(int col, int row, const Cell& c) {
  const CellLook lk = look_for(c.attr, colours_, pairs_);
  if (lk.pair > 0 && lk.pair < pairs_ && !pair_ready_[static_cast<size_t>(lk.pair)]) {
    init_pair(static_cast<short>(lk.pair), static_cast<short>(lk.fg), static_cast<short>(lk.bg));
    pair_ready_[static_cast<size_t>(lk.pair)] = true;
  }
  const int pair = lk.pair < pairs_ ? lk.pair : 0;
  attr_t a = A_NORMAL;
  if (lk.bold) a |= A_BOLD;
  if (lk.blink) a |= A_BLINK;
  if (lk.reverse) a |= A_REVERSE;
  if (utf8_) {
    const wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(c.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
  } else {
    const chtype ch = static_cast<chtype>(static_cast<unsigned char>(cp437_to_ascii(c.ch)));
    mvaddch(row - 1, col - 1, ch | a | COLOR_PAIR(pair));
  }
}

void Terminal::show_too_small(int cols, int rows) {
  char line[160];
  std::snprintf(line, sizeof line,
                "terminal too small (%dx%d): enlarge it to 80x25; keys are ignored until then", cols,
                rows);
  attrset(A_NORMAL);
  erase();
  // Wrapped, so the whole notice shows even on a narrow terminal.
  int row = 0;
  for (const std::string& l : wrap_text(line, cols)) {
    if (row >= rows) break;
    mvaddnstr(row++, 0, l.c_str(), cols);
  }
  if (shown_cursor_.visibility != 0) {
    curs_set(0);
    shown_cursor_.visibility = 0;
  }
  refresh();
}

// Where the cursor goes and how it looks (curs_set value), from the model.
// A hidden cursor has no place: where it is does not need showing.
Terminal::CursorLook Terminal::cursor_wanted() const {
  const int type = screen_->cursor_type();
  if (type == kNoCursor) return CursorLook{0, 0, 0};
  return CursorLook{type == kSolidCursor ? 2 : 1, screen_->cursor_col(), screen_->cursor_row()};
}

bool Terminal::stale() {
  if (!started_ || screen_ == nullptr) return false;
  // A resize signalled while no poll was running has not woken a wait; asking
  // the size once a second finds it without costing an idle station.
  const int64_t now = clock_->now_ms();
  if (now - last_size_check_ms_ >= 1000) {
    last_size_check_ms_ = now;
    check_size();
  }
  if (full_redraw_) return true;
  if (too_small_) return false;  // the notice stays until the next resize
  return screen_->generation() != shown_generation_ || !(cursor_wanted() == shown_cursor_);
}

// A size other than the one last drawn for: curses is told (it may have
// noticed the resize itself while drawing) and the whole screen is drawn again.
void Terminal::check_size() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row == size_rows_ && ws.ws_col == size_cols_) return;
  size_rows_ = ws.ws_row;
  size_cols_ = ws.ws_col;
  if (ws.ws_row != LINES || ws.ws_col != COLS) resizeterm(ws.ws_row, ws.ws_col);
  full_redraw_ = true;
  clearok(curscr, TRUE);
}

void Terminal::interrupted() {
  // The signal may be the terminal's resize (SIGWINCH), and keys may have come.
  check_size();
  pump_keys(false);
}

void Terminal::render() {
  if (!started_ || screen_ == nullptr) return;

  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows < Screen::kRows || cols < Screen::kCols) {
    if (!too_small_ || full_redraw_) show_too_small(cols, rows);
    too_small_ = true;
    full_redraw_ = false;
    return;
  }
  if (too_small_) {
    too_small_ = false;
    full_redraw_ = true;
  }

  if (full_redraw_) erase();
  // Only rows changed since the last drawing are compared, and only their
  // changed cells handed to curses.
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (!full_redraw_ && screen_->row_generation(row) <= shown_generation_) continue;
    for (int col = 1; col <= Screen::kCols; ++col) {
      const Cell& c = screen_->cell(col, row);
      Cell& was = shown_[(row - 1) * Screen::kCols + (col - 1)];
      if (!full_redraw_ && c == was) continue;
      draw_cell(col, row, c);
      was = c;
    }
  }

  const CursorLook want = cursor_wanted();
  if (want.visibility != shown_cursor_.visibility) curs_set(want.visibility);
  // A hidden cursor stays wherever the drawing left it: no bytes to move it.
  leaveok(stdscr, want.visibility == 0 ? TRUE : FALSE);
  if (want.visibility != 0) move(want.row - 1, want.col - 1);
  refresh();
  shown_cursor_ = want;
  shown_generation_ = screen_->generation();
  full_redraw_ = false;
}

void TerminalSpeaker::sound(int hz) {
  if (hz > 0) terminal_.bell();
}

}  // namespace kr7q
