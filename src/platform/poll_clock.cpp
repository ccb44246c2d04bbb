#include "platform/poll_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/held_lines.h"

namespace kr7q {

namespace {

// The write end of the signal pipe of the clock that owns the signals. A signal
// handler cannot be handed an object, so this one word is the only state the
// handlers share with the program; it is set and cleared by that clock.
std::atomic<int> g_signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free word");

// The safety net's state, shared with the handlers in the same way: ending
// signals seen since the handlers were installed, the first one's number, and
// the timer that gives the station kActWithinMs to act on it.
std::atomic<int> g_signals_seen{0};
std::atomic<int> g_first_signal{0};
std::atomic<bool> g_watchdog_armed{false};
std::atomic<bool> g_acted{false};  // a wait threw the first signal's ExitRequest
timer_t g_watchdog{};

// The watchdog's own signal: a real-time one, so no program sends it by chance.
int watchdog_signal() { return SIGRTMIN + 2; }

// The signal's name for the emergency line, from a fixed table (no
// formatting in a handler).
const char* signal_name(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    default: return "a signal";
  }
}

void say(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, text, n);
}

// The last resort, from a signal handler: both lines low on every held port,
// one line on standard error, the program ended at once. Async-signal-safe
// calls only.
[[noreturn]] void switch_off_and_exit(int signo, bool second) {
  drop_held_port_lines();
  say("kr7q-station: ");
  say(signal_name(signo));
  say(second ? " a second time" : " not acted on within 1 s");
  say(": the handset was switched off unsaved (DTR and RTS dropped), the station ended at once\n");
  ::_exit(128 + signo);
}

const char* exit_reason(int signo) {
  switch (signo) {
    case SIGINT:
      return "interrupted (SIGINT)";
    case SIGTERM:
      return "terminated (SIGTERM)";
    case SIGHUP:
      return "terminal hung up (SIGHUP)";
    case SIGQUIT:
      return "quit (SIGQUIT)";
    case SIGUSR1:
      return "ended by SIGUSR1";
    case SIGUSR2:
      return "ended by SIGUSR2";
    case SIGALRM:
      return "alarm (SIGALRM)";
    default:
      return "ended by a signal";
  }
}

void set_nonblock_cloexec(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

PollClock::PollClock() {
  int fds[2];
  if (::pipe(fds) == 0) {
    pipe_rd_ = fds[0];
    pipe_wr_ = fds[1];
    set_nonblock_cloexec(pipe_rd_);
    set_nonblock_cloexec(pipe_wr_);
  }
}

PollClock::~PollClock() {
  restore_signal_handlers();
  if (pipe_rd_ >= 0) ::close(pipe_rd_);
  if (pipe_wr_ >= 0) ::close(pipe_wr_);
}

namespace {

int64_t clock_ms(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int64_t PollClock::now_ms() const { return clock_ms(CLOCK_MONOTONIC); }

int64_t PollClock::now_us() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t PollClock::wall_ms() const { return clock_ms(CLOCK_REALTIME); }

LocalTime PollClock::local_time() const {
  const std::time_t t = static_cast<std::time_t>(wall_ms() / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                   static_cast<int>(tm.tm_gmtoff / 60)};
}

int64_t FramePacer::render_at(int64_t now, int64_t wait_end) const {
  // A slot more than a frame ahead means the clock was set back: draw now.
  if (now >= next_slot_ || next_slot_ - now > kFrameMs) return now;
  return wait_end > next_slot_ ? next_slot_ : kNever;
}

int PollClock::add_fd(int fd, std::function<void()> on_readable) {
  if (!on_readable) return add_fd(fd, std::function<void(short)>());
  return add_fd(fd, [cb = std::move(on_readable)](short) { cb(); });
}

int PollClock::add_fd(int fd, std::function<void(short revents)> on_readable) {
  if (fd < 0) return -1;
  for (Watch& w : watches_) {
    if (w.fd == fd) {
      w.on_readable = std::move(on_readable);
      w.serial = next_serial_++;
      return 0;
    }
  }
  watches_.push_back(Watch{fd, std::move(on_readable), next_serial_++});
  return 0;
}

void PollClock::remove_fd(int fd) {
  watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                [fd](const Watch& w) { return w.fd == fd; }),
                 watches_.end());
}

bool PollClock::watching(int fd) const {
  return std::any_of(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
}

void PollClock::on_signal(int signo) {
  const int saved = errno;
  const int fd = g_signal_pipe.load();
  if (fd >= 0) {
    const unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    if (g_signals_seen.fetch_add(1) > 0) switch_off_and_exit(signo, true);
    // The first: the station has kActWithinMs to act on it.
    g_first_signal.store(signo);
    if (g_watchdog_armed.load()) {
      itimerspec due{};
      due.it_value.tv_sec = kActWithinMs / 1000;
      due.it_value.tv_nsec = (kActWithinMs % 1000) * 1000000L;
      ::timer_settime(g_watchdog, 0, &due, nullptr);
    }
  }
  errno = saved;
}

void PollClock::on_watchdog(int) {
  // A stale expiry after the station acted (disarmed meanwhile) is no reason.
  if (!g_watchdog_armed.load() || g_acted.load() || g_signals_seen.load() == 0) return;
  switch_off_and_exit(g_first_signal.load(), false);
}

void PollClock::post_signal(int signo) {
  if (pipe_wr_ < 0) return;
  const unsigned char b = static_cast<unsigned char>(signo);
  [[maybe_unused]] ssize_t n = ::write(pipe_wr_, &b, 1);
}

bool PollClock::install_signal_handlers() {
  if (owns_signals_) return true;
  int expected = -1;
  if (pipe_wr_ < 0 || !g_signal_pipe.compare_exchange_strong(expected, pipe_wr_)) return false;
  owns_signals_ = true;

  struct sigaction sa {};
  sa.sa_handler = &PollClock::on_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a call that blocks (a drain of the serial line, a write to
  // a stalled terminal) returns EINTR instead of being restarted, so a signal
  // that ends the program is acted on at the next wait. Every signal whose
  // default would kill the program with the handset powered ends it through
  // the shut-down instead.
  sa.sa_flags = 0;
  g_signals_seen.store(0);
  g_acted.store(false);
  // Each handler runs with the other ending signals held, so the count of
  // signals seen is never raced by a second handler on the same thread.
  for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &sa, &old_ending_[i]);

  // The watchdog: a one-shot timer on the monotonic clock, armed by the
  // first ending signal.
  struct sigaction wd {};
  wd.sa_handler = &PollClock::on_watchdog;
  sigemptyset(&wd.sa_mask);
  sigaction(watchdog_signal(), &wd, &old_watchdog_);
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = watchdog_signal();
  has_watchdog_ = ::timer_create(CLOCK_MONOTONIC, &ev, &g_watchdog) == 0;
  g_watchdog_armed.store(has_watchdog_);

  // A write to a closed pipe or socket must give EPIPE, not end the program
  // with the handset still powered.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &old_pipe_);
  return true;
}

void PollClock::restore_signal_handlers() {
  if (!owns_signals_) return;
  g_watchdog_armed.store(false);
  if (has_watchdog_) ::timer_delete(g_watchdog);
  has_watchdog_ = false;
  sigaction(watchdog_signal(), &old_watchdog_, nullptr);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &old_ending_[i], nullptr);
  sigaction(SIGPIPE, &old_pipe_, nullptr);
  g_signal_pipe.store(-1);
  owns_signals_ = false;
}

int PollClock::drain_signal_pipe() {
  int first = 0;
  unsigned char buf[64];
  while (true) {
    const ssize_t n = ::read(pipe_rd_, buf, sizeof buf);
    if (n <= 0) break;
    if (first == 0) first = buf[0];
  }
  return first;
}

void PollClock::show(int64_t now) {
  display_->render();
  pacer_.rendered(now);
}

int PollClock::poll_once(int64_t timeout_us, int* signo) {
  pfds_.clear();
  serials_.clear();
  if (pipe_rd_ >= 0) pfds_.push_back(pollfd{pipe_rd_, POLLIN, 0});
  const size_t first_watch = pfds_.size();
  for (const Watch& w : watches_) {
    pfds_.push_back(pollfd{w.fd, POLLIN, 0});
    serials_.push_back(w.serial);
  }

  // To the microsecond: a simulated byte due within the millisecond is not
  // waited for until the millisecond's end.
  timespec ts{};
  if (timeout_us >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout_us / 1000000);
    ts.tv_nsec = static_cast<long>(timeout_us % 1000000) * 1000;
  }
  const int ready = ::ppoll(pfds_.data(), pfds_.size(), timeout_us >= 0 ? &ts : nullptr, nullptr);
  const bool interrupted = ready < 0 && errno == EINTR;

  // A signal that interrupted the poll has written its byte by now.
  if (first_watch == 1 && ((ready > 0 && (pfds_[0].revents & POLLIN)) || interrupted)) {
    if (const int s = drain_signal_pipe(); s != 0 && *signo == 0) *signo = s;
  }
  if (interrupted && display_ != nullptr) display_->interrupted();
  if (ready <= 0) return ready;
  for (size_t i = first_watch; i < pfds_.size(); ++i) {
    const short rev = pfds_[i].revents;
    if (rev == 0) continue;
    // The callback of an earlier fd may have removed or replaced this one.
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) {
      return w.fd == pfds_[i].fd && w.serial == serials_[i - first_watch];
    });
    if (it == watches_.end()) continue;
    if (rev & POLLNVAL) {
      // Closed without being removed: it would make every poll return at once.
      watches_.erase(it);
      continue;
    }
    const std::function<void(short)> cb = it->on_readable;  // the callback may remove itself
    if (cb) cb(rev);
  }
  return ready;
}

void PollClock::wait_until(int64_t deadline_ms) {
  // A source that acted may have given the caller what it waits for: look at
  // the fds without blocking, then let the caller re-check.
  const bool acted = run_sources();
  int64_t now = now_ms();

  // The wait ends at the earlier of the deadline (a whole millisecond) and
  // the next timed source (to its microsecond); a target in the past polls
  // without blocking.
  const int64_t deadline_us = deadline_ms >= kNever / 1000 ? kNever : deadline_ms * 1000;
  const int64_t target_us = acted ? now_us() : std::min(deadline_us, next_source_due_us());
  const int64_t target = target_us == kNever ? kNever : (target_us + 999) / 1000;

  // A stale screen is drawn now when its frame slot has come, or at the slot
  // when this wait lasts that long; a shorter wait leaves it to a later one.
  int64_t render_at = kNever;
  if (display_ != nullptr && display_->stale()) {
    render_at = pacer_.render_at(now, target);
    if (render_at <= now) {
      show(now);
      render_at = kNever;
      now = now_ms();  // drawing took its time
    }
  }

  int signo = 0;
  while (true) {
    const int64_t wake_us = std::min(target_us, render_at == kNever ? kNever : render_at * 1000);
    const int64_t timeout_us = wake_us == kNever ? -1 : std::max<int64_t>(wake_us - now_us(), 0);
    const int ready = poll_once(timeout_us, &signo);
    if (ready != 0 || render_at == kNever) break;
    // The frame slot came with nothing to read: show the screen, wait on.
    now = now_ms();
    if (now < render_at) {
      if (now_us() >= target_us) break;  // the source's moment came first: drawing waits for a later wait
      continue;
    }
    render_at = kNever;
    if (display_ != nullptr && display_->stale()) show(now);
    if (now_us() >= target_us) break;
    now = now_ms();
  }

  run_sources();

  if (signo != 0 && !exit_thrown_) {
    exit_thrown_ = true;
    // Acted on: the watchdog stands down (a second signal still ends it all).
    g_acted.store(true);
    if (has_watchdog_) {
      const itimerspec off{};
      ::timer_settime(g_watchdog, 0, &off, nullptr);
    }
    throw ExitRequest(128 + signo, exit_reason(signo));  // the status a shell gives a signalled program
  }
}

}  // namespace kr7q
