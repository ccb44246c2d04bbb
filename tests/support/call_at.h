#pragma once
// Runs an action once at a planned moment of the test clock, from inside
// whatever wait the code under test is in at that moment: for looking at the
// screen or the link while a blocking routine (a prompt, a menu, a power-up)
// is still running.
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace kr7q::testing {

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
