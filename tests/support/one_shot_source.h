#pragma once
// A timed source that acts once at a planned moment and counts its runs: shows
// whether a clock's wait ends for a timed event.
#include <cstdint>

#include "platform/clock.h"

namespace kr7q::testing {

struct OneShotSource : TimedSource {
  int64_t due;
  int runs = 0;
  explicit OneShotSource(int64_t d) : due(d) {}
  int64_t next_due_ms() const override { return due; }
  void run_due(int64_t) override {
    ++runs;
    due = kNever;
  }
};

}  // namespace kr7q::testing
