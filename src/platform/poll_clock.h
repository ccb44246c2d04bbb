#pragma once
// The program's clock: monotonic time for waits, wall-clock time for the
// clock on screen, and the one wait of the station built
// on poll(2). A wait blocks on the terminal, the serial port and a pipe that
// the signal handlers write to, until one of them is readable, a timed source
// is due, or the deadline comes. It never returns early in a loop that spins:
// its time-out is rounded up to whole milliseconds and is never 0 while the
// deadline is still ahead. One poll(2) per wake-up serves every fd: each
// readable fd's callback is handed what poll reported for it.
//
// The screen is shown from the waits, at a human rate: only when it changed,
// and at most once a frame (FramePacer), so a loop of short waits (the
// continuous RSSI measurement) does not draw hundreds of times a second, and a
// long wait never leaves a stale screen for more than a frame.
#include <poll.h>

#include <array>
#include <csignal>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace kr7q {

// What the waits show: the terminal, drawn from the screen model.
class Display {
 public:
  virtual ~Display() = default;
  // True when the screen model differs from what the terminal shows.
  virtual bool stale() = 0;
  // Shows the screen model.
  virtual void render() = 0;
  // A signal cut a wait short; the terminal may have been resized.
  virtual void interrupted() {}
};

// When a stale screen is drawn: at most once per frame of kFrameMs, so never
// more than about 60 times a second. Times are milliseconds of one clock.
class FramePacer {
 public:
  static constexpr int64_t kFrameMs = 17;

  // For a wait from now until wait_end (kNever: no end) with a stale screen:
  // now when the frame slot has come (draw before blocking); the slot when the
  // wait lasts past it (block until the slot, draw, block on); kNever when the
  // wait ends before the slot (no drawing: a later wait draws).
  int64_t render_at(int64_t now, int64_t wait_end) const;
  // Records a drawing at now; the next slot is a frame later.
  void rendered(int64_t now) { next_slot_ = now + kFrameMs; }

 private:
  int64_t next_slot_ = 0;  // earliest moment of the next drawing
};

class PollClock : public Clock {
 public:
  PollClock();
  ~PollClock() override;
  PollClock(const PollClock&) = delete;
  PollClock& operator=(const PollClock&) = delete;

  // Milliseconds of CLOCK_MONOTONIC: pauses and time-outs keep their length
  // when the system's time is set.
  int64_t now_ms() const override;
  int64_t now_us() const override;
  // Milliseconds since the Unix epoch (CLOCK_REALTIME), for the clock on screen.
  int64_t wall_ms() const override;
  LocalTime local_time() const override;

  // Runs due timed sources, shows a stale screen when its frame slot has come,
  // blocks in poll(2) until an fd is readable, a source is due or the deadline
  // comes (showing the screen at its slot on the way when the wait lasts that
  // long), calls the callbacks of the readable fds, runs due sources and
  // returns. Throws ExitRequest(128 + the signal number, ...) once after one
  // of kEndingSignals (130, 143, 129 for SIGINT, SIGTERM, SIGHUP: what a shell
  // reports for them);
  // later waits work normally, so the shut-down can still pause.
  void wait_until(int64_t deadline_ms) override;

  // Watches fd for input (or hang-up). on_readable gets the poll events of the
  // fd (POLLIN, POLLHUP, POLLERR) and must read what is there (or remove the
  // fd), else the fd stays readable and every wait returns at once. A callback
  // may add or remove fds. Registering an fd again replaces its callback.
  // Returns 0, or -1 for a negative fd.
  int add_fd(int fd, std::function<void(short revents)> on_readable);
  int add_fd(int fd, std::function<void()> on_readable);
  void remove_fd(int fd);
  bool watching(int fd) const;

  // The display the waits show (not owned; nullptr: none).
  void set_display(Display* display) { display_ = display; }

  // The signals that end the program through its shut-down.
  static constexpr std::array<int, 7> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                                        SIGUSR1, SIGUSR2, SIGALRM};

  // How long the station has to act on an ending signal (a wait throwing its
  // ExitRequest) before the handlers switch the handset off themselves.
  static constexpr int kActWithinMs = 1000;

  // Routes kEndingSignals to this clock's signal pipe and ignores
  // SIGPIPE. The previous dispositions come back when the clock is destroyed.
  // Only one clock can own the signals at a time; returns false (nothing
  // changed) when another one does.
  //
  // The safety net under them: the first ending signal also arms a
  // one-shot timer of kActWithinMs; a wait that throws the ExitRequest
  // disarms it. When it fires (the station busy in a computation that never
  // waits), or on a second ending signal, the handler itself drops DTR and
  // RTS on every port in the held-lines table (platform/held_lines.h), says
  // on standard error that the handset was switched off unsaved, and ends
  // the program with _exit(128 + the signal's number).
  bool install_signal_handlers();
  // What the signal handler does: puts the signal on the pipe, so the next
  // wait ends the program. Safe to call from a signal handler.
  void post_signal(int signo);

 private:
  struct Watch {
    int fd;
    std::function<void(short)> on_readable;
    uint64_t serial;  // tells a re-registered fd from the one polled
  };
  // One poll of the signal pipe and every fd, for up to timeout_us
  // microseconds (-1: no limit); calls the callbacks of the readable fds.
  // Returns poll's result;
  // *signo gets a signal that arrived, if any.
  int poll_once(int64_t timeout_us, int* signo);
  void show(int64_t now);
  static void on_signal(int signo);
  static void on_watchdog(int signo);
  void restore_signal_handlers();
  // Reads the signal pipe; returns the first signal number it held, or 0.
  int drain_signal_pipe();

  int pipe_rd_ = -1;
  int pipe_wr_ = -1;
  std::vector<Watch> watches_;      // the fds polled besides the signal pipe
  uint64_t next_serial_ = 1;        // serial of the next registration
  Display* display_ = nullptr;      // shown from the waits
  FramePacer pacer_;                // when it is shown
  std::vector<pollfd> pfds_;        // poll's array, kept to spare an allocation a wait
  std::vector<uint64_t> serials_;   // the serial of each polled watch
  bool exit_thrown_ = false;
  bool owns_signals_ = false;
  std::array<struct sigaction, kEndingSignals.size()> old_ending_{};  // dispositions to restore
  struct sigaction old_pipe_ {};  // SIGPIPE's disposition to restore
  struct sigaction old_watchdog_ {};  // the watchdog signal's disposition to restore
  bool has_watchdog_ = false;         // the watchdog timer was made
};

}  // namespace kr7q
