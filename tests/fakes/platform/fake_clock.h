#pragma once
// The test clock: time stands still until the station waits, and a wait jumps
// to the next scheduled event (a simulated byte, a scripted key) or to its
// deadline. A ten-second time-out therefore takes microseconds of test time.
#include <cstdint>
#include <stdexcept>

#include "platform/clock.h"

namespace kr7q {

// Thrown when a test lets the station run past the clock's limit: a test that
// forgot to end a mode fails instead of running forever.
class FakeClockLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FakeClock : public Clock {
 public:
  // Starts at 2026-12-22 10:00:00.000 UTC; local time is UTC unless
  // set_utc_offset_min gives it a zone.
  static constexpr int64_t kStartMs = 1797933600000LL;

  // start_ms: the waits' time line at the start. wall_start_ms: the calendar
  // time then (default: the same number, as if both clocks agreed; a test of
  // what must show the time of day gives a monotonic start far from it).
  explicit FakeClock(int64_t start_ms = kStartMs, int64_t wall_start_ms = -1)
      : now_us_(start_ms * 1000), start_(start_ms), wall_start_(wall_start_ms < 0 ? start_ms : wall_start_ms) {}

  int64_t now_ms() const override { return now_us_ / 1000; }
  int64_t now_us() const override { return now_us_; }
  int64_t wall_ms() const override { return wall_start_ + (now_ms() - start_); }
  LocalTime local_time() const override;
  void wait_until(int64_t deadline_ms) override;

  // Local time from now on: UTC plus minutes (east positive).
  void set_utc_offset_min(int minutes) { utc_offset_min_ = minutes; }
  // Moves the clock forward (never back) and runs what fell due.
  void advance(int64_t ms);
  // Waits may not carry the clock past start + ms (default: 6 hours of test time).
  void set_limit_ms(int64_t ms) { limit_ = ms; }
  int64_t elapsed_ms() const { return now_ms() - start_; }
  // Number of wait_until calls: lets a test see that a loop blocks instead of spinning.
  int64_t waits() const { return waits_; }

 private:
  int64_t now_us_;  // the time line, in microseconds (a source may act between milliseconds)
  int64_t start_;
  int64_t wall_start_;  // calendar milliseconds at start_
  int64_t limit_ = 6LL * 3600 * 1000;
  int64_t waits_ = 0;
  int utc_offset_min_ = 0;  // see set_utc_offset_min
};

}  // namespace kr7q
