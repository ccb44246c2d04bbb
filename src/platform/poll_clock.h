#pragma once
// The program's clock: monotonic time for waits, wall-clock time for the
// clock on screen, and the one wait of the station built
// on poll(2). A wait blocks on the terminal, the serial port and a pipe that
// the signal handlers write to, until one of them is readable, a timed source
// is due, or the deadline comes. It never returns early in a loop that spins:
// its time-out is rounded up to whole milliseconds and is never 0 while the
// deadline is still ahead.
#include <array>
#include <csignal>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace kr7q {

class PollClock : public Clock {
 public:
  PollClock();
  ~PollClock() override;
  PollClock(const PollClock&) = delete;
  PollClock& operator=(const PollClock&) = delete;

  // Milliseconds of CLOCK_MONOTONIC: pauses and time-outs keep their length
  // when the system's time is set.
  int64_t now_ms() const override;
  // Milliseconds since the Unix epoch (CLOCK_REALTIME), for the clock on screen.
  int64_t wall_ms() const override;
  LocalTime local_time() const override;

  // Runs due timed sources, calls the before-block hook, blocks in poll(2) until
  // an fd is readable, a source is due or the deadline comes, calls the
  // callbacks of the readable fds, runs due sources and returns. Throws
  // ExitRequest(128 + the signal number, ...) once after one of
  // kEndingSignals (130, 143, 129 for SIGINT, SIGTERM, SIGHUP: what a shell
  // reports for them); later waits work
  // normally, so the shut-down can still pause.
  void wait_until(int64_t deadline_ms) override;

  // Watches fd for input (or hang-up). on_readable must read what is there (or
  // remove the fd), else the fd stays readable and every wait returns at once.
  // A callback may add or remove fds. Registering an fd again replaces its
  // callback. Returns 0, or -1 for a negative fd.
  int add_fd(int fd, std::function<void()> on_readable);
  void remove_fd(int fd);
  bool watching(int fd) const;

  // Called before every block (the terminal redraws the screen there).
  void set_before_block(std::function<void()> hook);

  // The signals that end the program through its shut-down.
  static constexpr std::array<int, 7> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                                        SIGUSR1, SIGUSR2, SIGALRM};

  // Routes kEndingSignals to this clock's signal pipe and ignores
  // SIGPIPE. The previous dispositions come back when the clock is destroyed.
  // Only one clock can own the signals at a time; returns false (nothing
  // changed) when another one does.
  bool install_signal_handlers();
  // What the signal handler does: puts the signal on the pipe, so the next
  // wait ends the program. Safe to call from a signal handler.
  void post_signal(int signo);

 private:
  struct Watch {
    int fd;
    std::function<void()> on_readable;
    uint64_t serial;  // tells a re-registered fd from the one polled
  };
  static void on_signal(int signo);
  void restore_signal_handlers();
  // Reads the signal pipe; returns the first signal number it held, or 0.
  int drain_signal_pipe();

  int pipe_rd_ = -1;
  int pipe_wr_ = -1;
  std::vector<Watch> watches_;
  uint64_t next_serial_ = 1;
  std::function<void()> before_block_;
  bool exit_thrown_ = false;
  bool owns_signals_ = false;
  std::array<struct sigaction, kEndingSignals.size()> old_ending_{};  // dispositions to restore
  struct sigaction old_pipe_ {};  // SIGPIPE's disposition to restore
};

}  // namespace kr7q
