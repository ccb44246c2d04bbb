#pragma once
// The console of the station: screen set-up, the stack of saved text states,
// the pop-up box, the message pane, keys, the function-key bar, the clock, the
// blocking prompt line, selection menus, the result box, and the prompted field
// editor with its number parsing.
#include <cstdint>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kr7q {

class Cons {
 public:
  Cons(Screen& screen, Keyboard& keyboard, Clock& clock);

  // Windows and panes.
  void text_init();
  void text_return();
  void window_save();
  void window_load();
  void win_open(int x, int y, int dx, int dy);
  void win_close();
  void win_disp_cls();
  void win_disp_disp(const char* s);
  void win_disp_ext(const char* s);
  void win_232c_cls();

  // Keys, bar, prompts, menus.
  unsigned int in_key_();
  void clear_key_buf();
  void fn_disp(int no);
  void fn_disp_all();
  void err_disp(const char* s, int flg);
  void timedate_set(int flg, char* s);
  void timedate_print();
  int win_sel(const char* const* str, int n);
  void ack_nack_disp(int ret);

  // Field editor and number parsing.
  int input_str2(const char* title, char* str, int max_len, int x, int y, int type);
  int input_str(char* str, int max_len, int xx, int y, int type);
  static int get_num_int(const char* s, int16_t* int_val);

  // Blocks until a key may have arrived, or until the next second of the clock
  // (so a loop that shows the time keeps it current). The polling loops call it
  // when a pass found nothing to do.
  void idle();

  static const char* const fn_key_s[10];

  Screen& screen() { return screen_; }
  Clock& clock() { return clock_; }
  Keyboard& keyboard() { return keyboard_; }

  // Module state.
  text_info ti[10]{};
  int ti_level = 0;
  uint8_t wbuffer[16384]{};
  int wx = 0, wy = 0, wdx = 0, wdy = 0;
  int dx = 1, dy = 1;

 private:
  Screen& screen_;
  Keyboard& keyboard_;
  Clock& clock_;
};

}  // namespace kr7q
