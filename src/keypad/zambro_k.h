#pragma once
// Keypad emulation: NORMAL MODE (open mode 8) and SOFT-SIM MODE (9).
#include "console/cons.h"
#include "link/sfa.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "testset/zambro.h"

namespace kr7q {

class ZambroK {
 public:
  ZambroK(Cons& cons, Sfa& sfa, Zambro& zambro, Clock& clock, Speaker& speaker);

  // Runs the mode until the operator leaves it. Ctrl-F9 ends the program: it
  // throws ExitRequest(0), which the shell turns into the normal shut-down.
  void zambro_k(int open_mode);
  void disp_stat();

  int status = -1;

 private:
  Cons& cons_;
  Sfa& sfa_;
  Zambro& zambro_;
  Clock& clock_;
  Speaker& speaker_;
};

}  // namespace kr7q
