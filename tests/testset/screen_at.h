#pragma once
// Copies the screen at a planned moment of the clock, so a test can look at
// what the operator saw while a mode was still running (a menu open, the pane
// during a power-up) and still let the mode run to its end.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/screen.h"

namespace kr7q::testing {

class ScreenAt : public TimedSource {
 public:
  ScreenAt(Clock& clock, const Screen& screen, int64_t at_ms)
      : clock_(clock), screen_(screen), at_(at_ms) {
    clock_.add_source(this);
  }
  ~ScreenAt() override { clock_.remove_source(this); }
  ScreenAt(const ScreenAt&) = delete;
  ScreenAt& operator=(const ScreenAt&) = delete;

  int64_t next_due_ms() const override { return taken_ ? kNever : at_; }
  void run_due(int64_t now_ms) override {
    if (taken_ || now_ms < at_) return;
    shot_ = screen_;
    taken_ = true;
  }

  bool taken() const { return taken_; }
  const Screen& shot() const { return shot_; }
  std::string text(int row, int from = 1, int to = Screen::kCols) const { return shot_.text(row, from, to); }
  // Rows 19 to 23 of the message pane's writing area joined by '|', with
  // their trailing blanks dropped (trim false: kept).
  std::string pane(bool trim = true) const { return pane_of(shot_, trim); }

  static std::string pane_of(const Screen& screen, bool trim = true) {
    std::string out;
    for (int r = 19; r <= 23; ++r) {
      std::string s = screen.text(r, 40, 80);
      if (trim) s.erase(s.find_last_not_of(' ') + 1);
      out += (r > 19 ? "|" : "") + s;
    }
    return out;
  }

 private:
  Clock& clock_;
  const Screen& screen_;
  int64_t at_;
  bool taken_ = false;
  Screen shot_;
};

// Runs a check at a planned moment of the clock, while the station is busy.
class CallAt : public TimedSource {
 public:
  CallAt(Clock& clock, int64_t at_ms, std::function<void()> f) : clock_(clock), at_(at_ms), f_(std::move(f)) {
    clock_.add_source(this);
  }
  ~CallAt() override { clock_.remove_source(this); }
  CallAt(const CallAt&) = delete;
  CallAt& operator=(const CallAt&) = delete;

  int64_t next_due_ms() const override { return done_ ? kNever : at_; }
  void run_due(int64_t now_ms) override {
    if (done_ || now_ms < at_) return;
    done_ = true;
    f_();
  }
  bool done() const { return done_; }

 private:
  Clock& clock_;
  int64_t at_;
  std::function<void()> f_;
  bool done_ = false;
};

}  // namespace kr7q::testing
