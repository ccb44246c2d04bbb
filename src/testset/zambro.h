#pragma once
// Test-set mode: the 25-item grid, its editing keys and commands, power-up with
// the handset identity, and the main loop with status display and menu keys.
// (The test-set work fills this class in; the members below are the ones the
// keypad mode and the shell rely on.)
#include "console/cons.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/speaker.h"

namespace kr7q {

class Zambro {
 public:
  // port232: the COM number chosen at start-up (read when powering up).
  Zambro(Cons& cons, Sfa& sfa, LogFile& log, Clock& clock, Speaker& speaker, const int& port232);

  // The TEST-SET MODE: returns to the mode menu when the operator ends it.
  void zambro();

  // Power-up building blocks shared with the keypad mode.
  int sfa_power_on(int mode);
  void power_sw();

  int power_mode = 0;
  int ev_save = 0;

 private:
  Cons& cons_;
  Sfa& sfa_;
  LogFile& log_;
  Clock& clock_;
  Speaker& speaker_;
  const int& port232_;
};

}  // namespace kr7q
