#pragma once
// The console of the station: screen set-up, the stack of saved text states,
// the pop-up box, the message pane, keys, the function-key bar, the clock, the
// blocking prompt line, selection menus, the result box, and the prompted field
// editor with its number parsing.
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kr7q {

// Thrown out of a wait for a key (a prompt, a menu, a result box, an "any key"
// wait) when the operator pressed a key that must act as itself there: F9 in
// the test-set mode, F9 and Ctrl-F9 in the keypad modes (Cons::stop_on). Also
// thrown by a long routine that stops for an urgent key (Cons::stop_for).
// The mode's loop catches it, puts the console back (Cons::unwind) and acts
// on the key as its own loop would.
class KeyStop : public std::exception {
 public:
  explicit KeyStop(unsigned int key, std::string note = {}) : key(key), note(std::move(note)) {}
  const char* what() const noexcept override { return "a wait for a key was ended by a key that acts as itself"; }

  unsigned int key;  // the key (console code), already read
  std::string note;  // a pane line saying what the stopped routine had done; empty: none
  // The routine stopped before it had begun its work, as if left with Esc at
  // its first question (a trim routine then leaves nothing to save).
  bool untouched = false;
};

class Cons {
 public:
  // Draws on screen, reads keyboard, waits on clock; keeps references to all
  // three, which must outlive it. The screen's text state as found is what an
  // unmatched window_load brings back.
  Cons(Screen& screen, Keyboard& keyboard, Clock& clock);

  // Windows and panes.
  // The station's screen at start: the whole screen as the window, cleared in
  // the normal colours, no cursor.
  void text_init();
  // The screen as the station leaves it: cursor shown, whole screen, cleared.
  void text_return();
  // Pushes the window, attribute and cursor on the ti stack (ten deep; a save
  // beyond that is counted, not stored) and selects the whole screen with the
  // cursor where it stood, so the caller draws in screen positions.
  void window_save();
  // Pops what the matching window_save pushed and restores it; a load without
  // a save restores the state found at construction.
  void window_load();
  // Opens a framed pop-up box at left column x, top row y (1-based screen
  // positions), w columns wide and h rows high, keeping the cells it covers
  // for win_close. Its geometry is kept in wx, wy, wdx, wdy (not dx, dy, the
  // message-pane cursor).
  void win_open(int x, int y, int w, int h);
  // Closes the box opened last: puts back the cells it covered; wx, wy, wdx,
  // wdy become the box beneath (if any). Nothing when no box is open.
  void win_close();
  // Clears the message pane (columns 35-80, rows 19-23) and leaves it as the
  // active window; the pane cursor dx, dy goes to (1, 1).
  void win_disp_cls();
  // win_disp_cls with the caller's window, cursor and attribute kept.
  void clear_pane();
  // Writes s (null: nothing) in the pane's writing area (columns 40-80) at the
  // pane cursor, in the current attribute, as Screen::cprintf does ("\n\r"
  // starts a line; the pane scrolls at its bottom), blanks the rest of the
  // line and moves the pane cursor past it. The caller's window, cursor and
  // attribute stay.
  void win_disp_disp(const char* s);
  // A new pane line, a blank, then s emphasised (kHighlight); the attribute is
  // the normal one afterwards.
  void win_disp_ext(const char* s);
  // Clears the serial column on the right (columns 76-80, rows 3-17).
  void win_232c_cls();

  // Keys, bar, prompts, menus.
  // Takes the next key without waiting. Returns its code (console/key_codes.h:
  // the character for a key that has one, else the whole key word), or 0 when
  // no key is waiting.
  unsigned int in_key_();
  // Drops every key waiting.
  void clear_key_buf();
  // True when a key is waiting; it stays queued for in_key_.
  bool key_waiting() { return keyboard_.key_waiting(); }
  // Draws label no (1 to 10, fn_key_s) of the function-key bar on row 25,
  // 8 columns a key; any other no draws nothing.
  void fn_disp(int no);
  // Draws the whole bar (fn_disp 1 to 10).
  void fn_disp_all();
  // Shows s (cut to 80 columns) on the prompt line, row 24, drops the keys
  // typed before and waits for a new key, which it uses up; then blanks the
  // line. A stop key (stop_on) is no answer: it throws KeyStop, also when it
  // is already queued as the prompt begins; with flg kStopKeysAnswer any key
  // ends the prompt, the stop keys included.
  void err_disp(const char* s, int flg);
  static constexpr int kStopKeysAnswer = 1;
  // Writes the clock's local time into s: flg bit 0 "YYYY/MM/DD", bit 1
  // " HH:MM:SS" (both: 19 characters); s needs room for 20 bytes. Nothing for
  // a null s.
  void timedate_set(int flg, char* s);
  // Writes date and time (timedate_set 3) on row 1 from column 62 in the
  // current attribute; the caller's window and cursor stay.
  void timedate_print();
  // Lets the operator choose one of the n rows str (null rows blank) inside
  // the box opened last: Tab or Down and Up move, Enter chooses, Esc or a
  // function key gives up. Only the rows that fit in the box are offered.
  // Returns the 0-based row, or -1 (given up, no rows or no box).
  int win_sel(const char* const* str, int n);
  // A menu in its own box: opens the box (x, y, w, h as win_open), writes
  // `title` (if any) over its top border from column x + 8, lets the operator
  // choose with win_sel and closes the box. Returns the 0-based row or -1.
  int win_menu(int x, int y, int w, int h, const char* const* rows, int n,
               const char* title = nullptr);
  // Shows a handset command's result in a box until a key: `text` (the
  // result's words for the box, " NACK receive ", " Time Out. " ...) in
  // attribute attr at column 34 of row 12. An empty text shows nothing (a
  // wait given up at the operator's F9: that F9 acts instead). flg as
  // err_disp's.
  void ack_nack_disp(const char* text, uint8_t attr, int flg = 0);

  // The keys that end every wait for a key and act as themselves (console
  // codes); none outside the modes. A wait that starts while one is queued
  // throws at once (the keys queued before it were typed for later prompts
  // and are dropped); inside a wait the keys before it are read first, as
  // typed, and reading it throws KeyStop.
  void stop_on(std::initializer_list<unsigned int> keys);
  bool is_stop_key(unsigned int k) const;
  // The stop keys of a mode for as long as it lives (none again after).
  class StopKeys {
   public:
    StopKeys(Cons& cons, std::initializer_list<unsigned int> keys) : cons_(cons) { cons_.stop_on(keys); }
    ~StopKeys() { cons_.stop_on({}); }
    StopKeys(const StopKeys&) = delete;
    StopKeys& operator=(const StopKeys&) = delete;

   private:
    Cons& cons_;
  };
  // Waits for one key and returns it (the console's convention); a stop key
  // throws KeyStop.
  unsigned int wait_key();
  // The urgent key waiting (F1, F9 or Ctrl-F9, console code), 0 when none;
  // it stays queued. What a long routine looks at between its steps.
  unsigned int urgent_key();
  // urgent_key after taking in the keys typed so far, without waiting: for a
  // routine that works through data without waiting on the clock meanwhile.
  unsigned int poll_urgent_key();
  // Ends a long routine for the urgent key `k` (from urgent_key): reads it,
  // with the keys typed before it, and throws KeyStop carrying `note`.
  [[noreturn]] void stop_for(unsigned int k, std::string note);
  // The mode loop's key: an urgent key queued comes first (the keys typed
  // before it are dropped), else the next key, 0 when none.
  unsigned int loop_key();
  // Puts the console back as a mode's loop has it after a KeyStop: every
  // open box closed (the screen under it restored), the prompt row blank,
  // the text states back to the first one saved, cursor hidden.
  void unwind();

  // Field editor and number parsing.
  // Draws title and a field "[" max_len blanks "]" at screen column x, row y,
  // and edits it (input_str, field class type). Enter copies the whole field,
  // blanks included, with its terminating zero into str (max_len + 1 bytes);
  // Esc leaves str as it was. max_len is cut to kMaxField; below 1 there is
  // no field. Returns 1 for Enter, 0 for Esc (or no field).
  int input_str2(const char* title, char* str, int max_len, int x, int y, int type);
  // Edits the max_len characters of str in place, shown from screen column xx,
  // row y, in overwrite mode: type (kFieldDigits, kFieldHex, kFieldText) says
  // which printable characters it takes (a blank always), Backspace or Del
  // blanks, Left and Right move. Returns 1 for Enter, 0 for Esc; str holds the
  // edited text either way.
  int input_str(char* str, int max_len, int xx, int y, int type);
  // Reads a decimal number from s: leading blanks, an optional sign, digits up
  // to the first other character. Returns 1 and stores it in *int_val (if not
  // null); returns 0 and stores 0 when s holds no number or one outside
  // -32768..32767.
  static int get_num_int(const char* s, int16_t* int_val);
  // Whether a typed field is one number as a whole: blanks around an optional
  // sign and digits, or nothing but blanks (the empty field stands for 0). A
  // field with anything else in it ("12x4", "1O0", "ab", "1 2") is not: read
  // with get_num_int it would give some other number than the one meant.
  static bool whole_number(const char* s);
  // The number typed into a value prompt's field, for a value that goes to the
  // handset. A field that is not one number as a whole is refused: the message
  // pane says " NOT A NUMBER: <field> " and " NOTHING SENT ", the operator
  // dismisses it with a key, and the result is false. A blank field gives 0.
  bool number_field(const char* field, int16_t* value);

  // Blocks until a key may have arrived, or until the next second of the clock
  // (so a loop that shows the time keeps it current). The polling loops call it
  // when a pass found nothing to do.
  void idle();

  // Where notices for the technician come from (one pane line each, never a
  // box): the mode loops call show_notices each pass, which writes the line
  // the source gives, if any, emphasised in the message pane.
  void set_notice_source(std::function<std::string()> source) { notice_source_ = std::move(source); }
  void show_notices();

  static const char* const fn_key_s[10];

  // Field classes of the line editor. The free-text class is the one the
  // station's prompts use; the other two accept only what their name says.
  static constexpr int kFieldDigits = 0;  // 0-9 and a sign
  static constexpr int kFieldHex = 1;     // 0-9, A-F, a-f
  static constexpr int kFieldText = 2;    // every printable character
  // Widest field input_str2 edits.
  static constexpr int kMaxField = 95;

  Screen& screen() { return screen_; }
  Clock& clock() { return clock_; }
  Keyboard& keyboard() { return keyboard_; }

  // Module state.
  text_info ti[10]{};        // text states saved by window_save (window, attribute, cursor)
  int ti_level = 0;          // entries of ti in use; 0 between top-level actions
  uint8_t wbuffer[16384]{};  // screen cells under the open pop-up boxes, 2 bytes a cell
  // The pop-up box opened last and still open (what win_sel draws in): left
  // column, top row, width and height, screen positions from 1.
  int wx = 0, wy = 0, wdx = 0, wdy = 0;
  // The message-pane cursor: column and row from 1 within the pane's writing
  // area (columns 40-80, rows 19-23), kept between writes; (1, 1) after
  // win_disp_cls.
  int dx = 1, dy = 1;

 private:
  // One open pop-up box: its rectangle and where the cells it covers are kept
  // in wbuffer. A box that could not be opened (off the screen, too small, no
  // room left in wbuffer) is still recorded, without saved cells, so that its
  // win_close does not close the box beneath it.
  struct Box {
    int x, y, w, h;  // left column, top row, width, height
    int offset;  // into wbuffer
    bool saved;
  };
  static constexpr int kMaxBoxes = 4;

  // Writes the bytes of s at an absolute screen position in attribute attr,
  // leaving the window and cursor alone; what lies off the screen is dropped.
  void put_cells(int col, int row, const char* s, int len, uint8_t attr);
  uint8_t current_attr() const;
  bool field_accepts(int type, unsigned int key) const;

  Screen& screen_;
  Keyboard& keyboard_;
  Clock& clock_;

  // Ends the wait at its start when a stop key is queued (see stop_on).
  void stop_if_queued();
  // in_key_ inside a wait: a stop key throws KeyStop.
  unsigned int wait_in_key();

  unsigned int stop_keys_[2] = {0, 0};  // console codes that end every wait; 0: unused slot
  int ti_refused_ = 0;  // saves refused because ti was full, still to be matched
  Box boxes_[kMaxBoxes]{};
  int box_depth_ = 0;
  int box_refused_ = 0;  // win_open calls refused because boxes_ was full
  std::function<std::string()> notice_source_;  // none: no notices
};

}  // namespace kr7q
