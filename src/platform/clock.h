#pragma once
// Time, pauses and the one wait primitive of the station.
//
// Every loop that polls the keyboard or the serial line calls Clock::wait_until
// when it has nothing to do. In the program that blocks in poll(2) on the
// terminal and the serial port until input may be there or the deadline comes;
// with the test clock it jumps straight to the next scheduled event. Nothing in
// the station spins on the clock.
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

namespace kr7q {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

struct LocalTime {
  int year = 1970;  // four digits
  int mon = 1;      // 1..12
  int day = 1;      // 1..31
  int hour = 0, min = 0, sec = 0;
  int utc_offset_min = 0;  // local time minus UTC, in minutes (east positive)
};

// Something that acts at a planned moment of the clock: the simulated handset
// putting a byte on the line, a scripted key arriving in a test.
class TimedSource {
 public:
  virtual ~TimedSource() = default;
  // Milliseconds (same time line as Clock::now_ms) of the next action, or kNever.
  virtual int64_t next_due_ms() const = 0;
  // The same in microseconds, for a source that times its actions finer (the
  // simulated line's bytes); by default the millisecond's start.
  virtual int64_t next_due_us() const {
    const int64_t ms = next_due_ms();
    return ms == kNever ? kNever : ms * 1000;
  }
  // Performs every action due at or before now_ms.
  virtual void run_due(int64_t now_ms) = 0;
};

// Thrown out of a wait when the program must end at once (a signal, Ctrl-F9).
// The shell catches it and runs the normal shut-down: handset off, port
// closed, terminal restored, log closed.
class ExitRequest : public std::exception {
 public:
  explicit ExitRequest(int status, const char* why = "exit requested") : status_(status), why_(why) {}
  int status() const { return status_; }
  const char* what() const noexcept override { return why_; }

 private:
  int status_;
  const char* why_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds on a steady time line that a change of the system's date and
  // time does not move: every pause, time-out and deadline counts in these.
  virtual int64_t now_ms() const = 0;
  // Microseconds of the same time line (now_ms() is now_us() / 1000): what the
  // simulated line times its bytes in.
  virtual int64_t now_us() const { return now_ms() * 1000; }
  // Whole seconds of the same clock (what the link's time-outs count in).
  int64_t time_s() const { return now_ms() / 1000; }
  // Milliseconds since the Unix epoch: only for what shows the time of day.
  virtual int64_t wall_ms() const { return now_ms(); }
  // Local calendar date and time of wall_ms().
  virtual LocalTime local_time() const = 0;

  // Blocks until the deadline, or earlier when a key or a serial byte may have
  // arrived or a timed source acted (a source is woken at its microsecond).
  // Callers re-check their condition and call again. A deadline in the past
  // returns at once (after running due sources).
  virtual void wait_until(int64_t deadline_ms) = 0;

  // Pauses for ms milliseconds; timed sources keep acting meanwhile, so bytes
  // pile up in the serial buffer as they would on the wire.
  void delay(int ms);

  // Timed sources are not owned; remove a source before destroying it.
  void add_source(TimedSource* s);
  void remove_source(TimedSource* s);

 protected:
  // Microseconds of the next source's action, or kNever.
  int64_t next_source_due_us() const;
  // Runs every source due by now_us(); returns true when any was due.
  bool run_sources();

 private:
  std::vector<TimedSource*> sources_;
};

}  // namespace kr7q
