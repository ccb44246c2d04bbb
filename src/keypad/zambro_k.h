#pragma once
// Keypad emulation: NORMAL MODE (open mode 8) and SOFT-SIM MODE (9).
#include <array>
#include <string>

#include "console/cons.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "unit/unit.h"

namespace kr7q {

class ZambroK {
 public:
  // unit: the handset session on the screen, shared with the test-set mode.
  ZambroK(Cons& cons, Unit& unit, Clock& clock, Speaker& speaker);

  // Runs the mode until the operator leaves it. Ctrl-F9 ends the program: it
  // throws ExitRequest(0), which the shell turns into the normal shut-down.
  void zambro_k(int open_mode);
  void disp_stat();

  // The keypad drawing: 17 lines of 13 cells and an empty 18th, shown at
  // column 49, rows 1 to 18.
  static constexpr int kDrawLines = 18;
  static constexpr int kDrawCol = 49;
  static const std::array<std::string, kDrawLines> gamen2;

  // The 24 keypad positions in reading order, 3 per row: the character that
  // presses each one, and the key name of its press / release commands
  // (KEY_M_<name> / KEY_B_<name>). Positions 1 and 2 are blank and have no key.
  static constexpr int kKeys = 24;
  static const char key_def[kKeys + 1];
  static const char* const key_tbl[kKeys];

  // Texts of the handset states 0 to 13, 18 characters each (13 is empty).
  static constexpr int kStates = 14;
  static const char* const lcd_tbl[kStates];

  // The handset state last shown in the status panel; -1 when none has been
  // shown since power-on.
  int status = -1;

 private:
  void draw_screen(int open_mode);
  void draw_keypad();
  bool power_on(int open_mode);
  void power_off();
  void press_key(unsigned int key);

  Cons& cons_;
  Unit& unit_;
  Clock& clock_;
  Speaker& speaker_;
};

}  // namespace kr7q
