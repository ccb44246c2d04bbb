/*
 * Keeps a clock's list of timed sources, finds when the next is due and runs those that are, and
 * builds a plain pause on the wait that a derived clock supplies.
 */
#include "platform/clock.h"

#include <algorithm>

namespace kr7q {

void Clock::delay(int ms) {
  if (ms <= 0) return;
  // The deadline is fixed once, so early returns from wait_until() do not lengthen the pause.
  const int64_t deadline = now_ms() + ms;
  while (now_ms() < deadline) wait_until(deadline);
}

void Clock::add_source(TimedSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void Clock::remove_source(TimedSource* s) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

int64_t Clock::next_source_due_us() const {
  int64_t due = kNever;
  for (const TimedSource* s : sources_) due = std::min(due, s->next_due_us());
  return due;
}

bool Clock::run_sources() {
  const int64_t now_micro = now_us();
  const int64_t now = now_ms();
  bool any = false;
  // A source may add or remove sources while it runs: iterate over a copy.
  const std::vector<TimedSource*> snapshot = sources_;
  for (TimedSource* s : snapshot) {
    // A source run earlier in this pass may have removed this one, which may since have been
    // destroyed.
    if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) continue;
    if (s->next_due_us() <= now_micro) {
      s->run_due(now);
      any = true;
    }
  }
  return any;
}

}  // namespace kr7q
