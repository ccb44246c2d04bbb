#pragma once
// Copies the screen at a planned moment of the clock, so a test can look at
// what the operator saw while a mode was still running (a menu open, the pane
// during a power-up) and still let the mode run to its end.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/screen.h"
#include "support/call_at.h"
#include "support/pane.h"

namespace kr7q::testing {

class ScreenAt {
 public:
  ScreenAt(Clock& clock, const Screen& screen, int64_t at_ms)
      : take_(clock, at_ms, [this, &screen] { shot_ = screen; }) {}

  bool taken() const { return take_.done(); }
  const Screen& shot() const { return shot_; }
  std::string text(int row, int from = 1, int to = Screen::kCols) const { return shot_.text(row, from, to); }
  // The message pane's rows joined by '|', trailing blanks dropped (trim
  // false: kept).
  std::string pane(bool trim = true) const { return pane_text(shot_, trim); }

 private:
  Screen shot_;
  CallAt take_;
};

}  // namespace kr7q::testing
