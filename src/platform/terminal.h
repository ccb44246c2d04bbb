#pragma once
// The real terminal: shows the 80x25 Screen with curses (wide characters) and
// turns what the terminal sends into PC key words.
//
// Keys are read from standard input by the station itself, whenever the
// clock's poll finds it readable, and decoded by KeyDecoder with the
// terminal entry's key strings and the key table (keymap.h): curses draws,
// but never reads, so no byte waits unseen in a buffer of its own.
//
// The screen sits at the top left of the terminal; a terminal smaller than
// 80x25 shows a one-line notice instead, and drops the keys typed meanwhile,
// until it is made large enough. The clock's waits draw it (Display): only
// when the model changed, at most once a frame, and then only the cells of
// the rows that changed since the last drawing. Code page 437
// characters appear in their Unicode forms when the locale is UTF-8, else as
// ASCII stand-ins. DOS colours map to the terminal's: bright foregrounds as the
// bright colour when the terminal has 16 colours (else bold), blink as blink.
//
// Ctrl-C ends the program as a signal would (the terminal runs in raw mode, so
// the tty does not turn it into SIGINT itself).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/key_queue.h"
#include "platform/keyboard.h"
#include "platform/poll_clock.h"
#include "platform/screen.h"
#include "platform/speaker.h"

namespace kr7q {

// How one attribute byte is shown. Colour numbers are the terminal's (curses
// order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white;
// 8..15 their bright forms).
struct CellLook {
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;  // no colours: light backgrounds shown in reverse
  int pair = 0;  // the colour pair that holds fg on bg
};

// colours and pairs: what the terminal offers (COLORS, COLOR_PAIRS).
CellLook look_for(uint8_t attr, int colours, int pairs);

// text broken into lines of at most width characters, at blanks where it can
// (a word longer than a line is cut); empty when width is below 1.
std::vector<std::string> wrap_text(const std::string& text, int width);

class Terminal : public Keyboard, public Display {
 public:
  Terminal() = default;
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes over the terminal on standard input and output: raw keys, no echo,
  // colours, keys decoded by KeyDecoder; registers standard input and the
  // decoder's held keys with the clock and draws the screen before every block of the clock. Returns
  // false, with the reason in *why, when there is no usable terminal.
  bool start(Screen& screen, PollClock& clock, std::string* why = nullptr);
  // Gives the terminal back as it was (cursor, colours, modes, its own
  // contents). Safe to call more than once, and without start.
  void stop();
  bool started() const { return started_; }

  // Display: true when the model differs from what the terminal shows.
  bool stale() override;
  // Draws what changed on the Screen since the last drawing.
  void render() override;
  // A signal cut a wait short: takes in a resize (and any keys).
  void interrupted() override;
  // Rings the terminal bell.
  void bell();

  // The keys the clock's poll has taken in; no system call.
  bool key_waiting() override;
  uint16_t read_key() override;
  bool key_queued(uint16_t word) override { return keys_.holds(word); }
  uint16_t urgent_key() override { return keys_.urgent(); }
  uint16_t read_urgent_key() override { return keys_.pop_urgent(); }

 private:
  // Where the cursor is and how it shows.
  struct CursorLook {
    int visibility = -1;  // curs_set value: 0 hidden, 1 normal, 2 solid; -1 unknown
    int col = 0, row = 0;  // absolute, 1-based
    bool operator==(const CursorLook&) const = default;
  };
  CursorLook cursor_wanted() const;
  // Reads what the terminal sent and queues the keys it finishes; readable:
  // poll said input waits (else only bytes known to wait are read).
  void pump_keys(bool readable);
  void on_input(short revents);
  void hang_up();
  void take_decoded();
  void check_size();
  void push_key(uint16_t word);
  void define_keys();
  void draw_cell(int col, int row, const Cell& c);
  void show_too_small(int cols, int rows);

  Screen* screen_ = nullptr;
  PollClock* clock_ = nullptr;
  void* term_ = nullptr;  // the curses SCREEN
  bool started_ = false;
  bool utf8_ = false;
  int colours_ = 0;
  int pairs_ = 0;
  std::vector<bool> pair_ready_;
  // Decides a held Esc or unfinished sequence when its time has come.
  class HeldKeys : public TimedSource {
   public:
    explicit HeldKeys(Terminal& t) : terminal_(t) {}
    int64_t next_due_ms() const override;
    void run_due(int64_t now_ms) override;

   private:
    Terminal& terminal_;
  };
  std::unique_ptr<KeyDecoder> decoder_;  // the terminal's bytes -> key words
  std::vector<uint16_t> decoded_;        // keys the last bytes finished
  HeldKeys held_{*this};
  int size_rows_ = 0, size_cols_ = 0;    // the terminal's size last drawn for
  KeyQueue keys_;  // decoded keys not yet read (bounded; a full buffer beeps)
  bool dropped_ = false;  // a key found the buffer full during this pump
  Cell shown_[Screen::kCols * Screen::kRows];
  bool full_redraw_ = true;
  bool too_small_ = false;
  uint64_t shown_generation_ = 0;  // Screen generation last drawn
  CursorLook shown_cursor_;        // cursor as last drawn
  int64_t last_size_check_ms_ = 0; // when the terminal's size was last asked
};

// The PC speaker on a terminal: a tone rings the bell once.
class TerminalSpeaker : public Speaker {
 public:
  explicit TerminalSpeaker(Terminal& terminal) : terminal_(terminal) {}
  void sound(int hz) override;
  void nosound() override {}

 private:
  Terminal& terminal_;
};

}  // namespace kr7q
