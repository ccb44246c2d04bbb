#include "shell/slot_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>

#include "platform/clock.h"
#include "platform/excerpt.h"
#include "platform/posix_serial.h"
#include "platform/tty.h"

namespace kr7q {

namespace {

constexpr const char* kProgram = "kr7q-station";
constexpr int64_t kDrawEveryMs = 100;  // the view is redrawn at most 10 times a second
constexpr size_t kNotesKept = 200;     // a slot's messages kept for after the view

// A field of a status line: no tabs or line ends inside.
std::string field(const std::string& text) {
  std::string f = excerpt(text, 120);
  for (char& c : f)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return f;
}

// The fields of a status line, split at tabs.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// text in a column of w characters: cut, or padded with blanks.
std::string padded(const std::string& text, size_t w) {
  std::string t = text.size() > w ? text.substr(0, w - 3) + "..." : text;
  return t + std::string(w - t.size(), ' ');
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* signal_name(int n) {
  switch (n) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
  }
}

std::string signal_words(int n) {
  const char* name = signal_name(n);
  return name != nullptr ? name : "signal " + std::to_string(n);
}

// The parent's end of one slot.
struct Slot {
  SlotJob job;
  pid_t pid = -1;
  int fds[3] = {-1, -1, -1};     // read ends: its standard output, standard error, status
  std::string pending[3];        // bytes past the last whole line of each
  std::string imei, step_name, value, step_verdict;
  int step = 0, of = 0;
  std::string verdict;           // its "verdict: ..." line without the word "verdict: "; empty: none yet
  std::string why;               // its last line on standard error, or how its process ended
  std::vector<std::string> notes;  // its standard error, shown after the view on a terminal
  size_t notes_dropped = 0;        // lines of it past kNotesKept
  bool reaped = false;
  int status = 0;
  int feed = -1;                 // --loop: the write end of its lines; -1: none (or closed)
  bool busy = false;             // --loop: a unit was started and its verdict has not come yet
  int units = 0;                 // --loop: the units started
};

// The terminal's input without echo or line editing while the slots run (for
// F9); Ctrl-C still raises SIGINT. Put back as it was when this ends.
class KeyMode {
 public:
  explicit KeyMode(int fd) : fd_(modes_.save(fd) ? fd : -1) { modes_.keys_mode(); }
  ~KeyMode() { modes_.restore(); }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
  int fd() const { return fd_; }

 private:
  TerminalModes modes_;
  int fd_;
};

class Supervisor {
 public:
  Supervisor(const SlotView& view, std::FILE* out, std::FILE* err) : view_(view), out_(out), err_(err) {}

  int run(const std::vector<SlotJob>& jobs, const SlotBody& body) {
    sigset_t mask, old;
    sigemptyset(&mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&mask, s);
    ::sigprocmask(SIG_BLOCK, &mask, &old);
    sigfd_ = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd_ < 0) {
      std::fprintf(err_, "%s: run: the slots cannot be watched: %s\n", kProgram, std::strerror(errno));
      ::sigprocmask(SIG_SETMASK, &old, nullptr);
      return 1;
    }
    slots_.reserve(jobs.size());
    for (const SlotJob& j : jobs) {
      slots_.push_back(Slot{});
      slots_.back().job = j;
      start(slots_.back(), body, old);
    }
    {
      // The loop's lines stay as the terminal edits them; without the loop its keys come one by one (F9).
      KeyMode keys(view_.terminal && !view_.loop ? view_.keys_fd : -1);
      watch(view_.loop ? view_.keys_fd : keys.fd());
      if (view_.terminal) draw();
    }
    ::close(sigfd_);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (view_.terminal) {
      for (const Slot& s : slots_) {
        for (const std::string& n : s.notes) std::fprintf(err_, "slot %d: %s\n", s.job.number, n.c_str());
        if (s.notes_dropped > 0)
          std::fprintf(err_, "slot %d: (%zu more lines not kept)\n", s.job.number, s.notes_dropped);
      }
      for (const Slot& s : slots_) {
        if (!s.verdict.empty()) std::fprintf(out_, "slot %d: verdict: %s\n", s.job.number, s.verdict.c_str());
      }
    }
    std::fflush(out_);
    if (signal_ != 0) return 128 + signal_;
    int status = 0;
    for (const Slot& s : slots_) status = stronger_slot_status(status, s.status);
    return status;
  }

 private:
  // Forks the slot's process: its standard output, error and status pipe go
  // to this one; its standard input is /dev/null (no slot asks anybody).
  void start(Slot& s, const SlotBody& body, const sigset_t& old_mask) {
    int pipes[4][2];
    for (auto& p : pipes) {
      if (::pipe2(p, O_CLOEXEC) != 0) p[0] = p[1] = -1;
    }
    // The lines of a loop's slot: its end of them is pipes[3][0].
    if (!view_.loop) {
      for (int& fd : pipes[3]) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
    }
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    const pid_t parent = ::getpid();
    const pid_t pid = (pipes[0][0] >= 0 && pipes[1][0] >= 0 && pipes[2][0] >= 0) ? ::fork() : -1;
    if (pid == 0) {
      // The kernel ends the slot when the supervisor dies, however it dies.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(128 + SIGTERM);
      // Its own session: the terminal's Ctrl-C reaches the supervisor alone, which passes it on once.
      ::setsid();
      ::close(sigfd_);
      ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, STDIN_FILENO);
      ::dup2(pipes[0][1], STDOUT_FILENO);
      ::dup2(pipes[1][1], STDERR_FILENO);
      for (const Slot& other : slots_) {
        for (int fd : other.fds)
          if (fd >= 0) ::close(fd);
        if (other.feed >= 0) ::close(other.feed);
      }
      if (pipes[3][1] >= 0) ::close(pipes[3][1]);
      SlotJob job = s.job;
      job.input_fd = pipes[3][0];
      SlotReporter reporter(pipes[2][1]);
      int status = 1;
      try {
        status = body(job, reporter);
      } catch (const ExitRequest& e) {
        status = e.status();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: fatal error: %s\n", kProgram, e.what());
      }
      std::cout.flush();
      std::fflush(nullptr);
      ::_exit(status);
    }
    for (int i = 0; i < 3; ++i) {
      if (pipes[i][1] >= 0) ::close(pipes[i][1]);
      s.fds[i] = pipes[i][0];
    }
    if (pipes[3][0] >= 0) ::close(pipes[3][0]);
    s.feed = pipes[3][1];
    if (pid < 0) {
      for (int& fd : s.fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
      if (s.feed >= 0) ::close(s.feed);
      s.feed = -1;
      s.reaped = true;
      s.status = 3;
      s.why = std::string("the slot's process could not be started: ") + std::strerror(errno);
      std::fprintf(err_, "slot %d: %s\n", s.job.number, s.why.c_str());
      return;
    }
    s.pid = pid;
  }

  bool all_done() const {
    for (const Slot& s : slots_) {
      if (!s.reaped) return false;
      for (int fd : s.fds)
        if (fd >= 0) return false;
    }
    return true;
  }

  // Reads the slots' pipes, signals and keys until every slot has ended and
  // said all it had to say.
  void watch(int keys_fd) {
    std::string keys;
    while (!all_done()) {
      std::vector<pollfd> p;
      std::vector<std::pair<Slot*, int>> whose;
      p.push_back({sigfd_, POLLIN, 0});
      whose.emplace_back(nullptr, 0);
      if (keys_fd >= 0 && !lines_ended_) {
        p.push_back({keys_fd, POLLIN, 0});
        whose.emplace_back(nullptr, 1);
      }
      for (Slot& s : slots_)
        for (int i = 0; i < 3; ++i)
          if (s.fds[i] >= 0) {
            p.push_back({s.fds[i], POLLIN, 0});
            whose.emplace_back(&s, i);
          }
      int timeout = -1;
      if (view_.terminal && dirty_) timeout = static_cast<int>(std::max<int64_t>(0, drawn_ms_ + kDrawEveryMs - now_ms()));
      const int n = ::poll(p.data(), p.size(), timeout);
      if (n < 0 && errno != EINTR) break;
      for (size_t k = 0; n > 0 && k < p.size(); ++k) {
        if (p[k].revents == 0) continue;
        if (whose[k].first != nullptr) read_slot(*whose[k].first, whose[k].second);
        else if (whose[k].second == 0) take_signals();
        else if (view_.loop) read_lines(keys_fd, &keys);
        else read_keys(keys_fd, &keys);
      }
      if (view_.terminal && dirty_ && now_ms() >= drawn_ms_ + kDrawEveryMs) draw();
    }
  }

  void take_signals() {
    signalfd_siginfo info{};
    while (::read(sigfd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int n = static_cast<int>(info.ssi_signo);
      if (n == SIGCHLD) {
        reap();
        continue;
      }
      if (signal_ == 0) signal_ = n;
      pass_on(n);
    }
  }

  // Every running slot gets the signal: each switches its own handset off.
  void pass_on(int n) {
    for (Slot& s : slots_)
      if (!s.reaped && s.pid > 0) ::kill(s.pid, n);
  }

  void read_keys(int fd, std::string* keys) {
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return;
    keys->append(buf, static_cast<size_t>(n));
    // F9 as xterm and the Linux console send it.
    if (keys->find("\033[20~") != std::string::npos) {
      keys->clear();
      if (signal_ == 0) signal_ = SIGINT;
      pass_on(SIGINT);
    }
    if (keys->size() > 16) keys->erase(0, keys->size() - 16);
  }

  // --loop: the lines typed (or scanned, or piped in), each dispatched.
  void read_lines(int fd, std::string* pending) {
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      lines_ended_ = true;
      end_loops();
      return;
    }
    pending->append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending->find('\n')) != std::string::npos;) {
      std::string line = pending->substr(0, nl);
      pending->erase(0, nl + 1);
      // The Enter echoed on the terminal moved the cursor below the view.
      if (view_.terminal && drawn_) ++typed_lines_;
      dispatch(line);
    }
    if (pending->size() > 4096) pending->clear();
  }

  void dispatch(std::string line) {
    line = trimmed(line);
    dirty_ = true;
    notice_.clear();
    if (ending_) return;
    if (line == "q") {
      end_loops();
      return;
    }
    if (line.find('\033') != std::string::npos) {
      note("a key's sequence is no scan and starts nothing (Ctrl-C ends the loop; F9 does not reach a slot's unit)");
      return;
    }
    if (line.empty()) {
      int started = 0;
      for (Slot& s : slots_)
        if (!s.busy && start_unit(s, "")) ++started;
      if (started == 0) note("no slot is idle: every slot is testing a handset");
      return;
    }
    if (line.size() <= 2 && line.find_first_not_of("0123456789") == std::string::npos) {
      const size_t n = std::stoul(line);
      if (n >= 1 && n <= slots_.size()) {
        Slot& s = slots_[n - 1];
        if (s.busy || !start_unit(s, "")) note("slot " + line + " is not idle: nothing started");
        return;
      }
    }
    for (Slot& s : slots_)
      if (!s.busy && start_unit(s, line)) return;
    note("no slot is idle: the scan " + excerpt(line, 60) + " started nothing");
  }

  // Sends a slot's loop the line that starts its next unit. False when it cannot take one.
  bool start_unit(Slot& s, const std::string& scan) {
    if (s.feed < 0 || s.reaped) return false;
    const std::string l = scan + "\n";
    if (::write(s.feed, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return false;
    s.busy = true;
    ++s.units;
    s.imei.clear();
    s.step = s.of = 0;
    s.step_name.clear();
    s.value.clear();
    s.step_verdict.clear();
    s.verdict.clear();
    s.why = scan.empty() ? "" : "scanned " + excerpt(scan, 40);
    return true;
  }

  // q, or the input's end: no more units; each loop ends after the unit it runs.
  void end_loops() {
    ending_ = true;
    dirty_ = true;
    for (Slot& s : slots_) {
      if (s.feed < 0) continue;
      (void)!::write(s.feed, "q\n", 2);
      ::close(s.feed);
      s.feed = -1;
    }
  }

  // A word for the technician: under the view on a terminal, else on err.
  void note(const std::string& text) {
    if (view_.terminal) notice_ = text;
    else std::fprintf(err_, "%s: run: %s\n", kProgram, text.c_str());
  }

  void reap() {
    for (Slot& s : slots_) {
      if (s.reaped || s.pid <= 0) continue;
      int w = 0;
      if (::waitpid(s.pid, &w, WNOHANG) != s.pid) continue;
      s.reaped = true;
      dirty_ = true;
      if (WIFEXITED(w)) {
        s.status = WEXITSTATUS(w);
        continue;
      }
      // Died unhandled: its handset may still be powered; its port's lines go low from here.
      s.status = 3;
      s.why = "the slot's process died (" + signal_words(WTERMSIG(w)) + ")";
      if (!s.job.port.empty()) {
        PosixComLineReset({s.job.port}).drop_all([](const std::string&) {});
        s.why += "; its adapter's DTR and RTS were dropped";
      }
      if (s.verdict.empty()) s.verdict = "ERROR (" + s.why + ")";
      if (!view_.terminal) std::fprintf(err_, "slot %d: %s\n", s.job.number, s.why.c_str());
    }
  }

  void read_slot(Slot& s, int which) {
    char buf[4096];
    const ssize_t n = ::read(s.fds[which], buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      if (!s.pending[which].empty()) line(s, which, s.pending[which]);
      s.pending[which].clear();
      ::close(s.fds[which]);
      s.fds[which] = -1;
      return;
    }
    std::string& pend = s.pending[which];
    pend.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pend.find('\n')) != std::string::npos;) {
      line(s, which, pend.substr(0, nl));
      pend.erase(0, nl + 1);
    }
    // A line that never ends is shown in pieces rather than kept without bound.
    if (pend.size() > 4096) {
      line(s, which, pend);
      pend.clear();
    }
  }

  void line(Slot& s, int which, const std::string& text) {
    dirty_ = true;
    if (which == 0) {
      if (text.rfind("verdict: ", 0) == 0) {
        s.verdict = text.substr(9);
        s.busy = false;
      }
      if (!view_.terminal) std::fprintf(out_, "slot %d: %s\n", s.job.number, text.c_str());
      std::fflush(out_);
      return;
    }
    if (which == 1) {
      // The program's name is the supervisor's to say once, in front of the slot.
      const std::string prefix = std::string(kProgram) + ": ";
      const std::string said = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
      s.why = said;
      // Kept for after the view, within bounds: a slot's --verbose progress can run to thousands.
      if (view_.terminal && s.notes.size() < kNotesKept) s.notes.push_back(said);
      else if (view_.terminal) ++s.notes_dropped;
      else std::fprintf(err_, "slot %d: %s\n", s.job.number, said.c_str());
      return;
    }
    const std::vector<std::string> f = fields(text);
    if (f[0] == "up" && f.size() >= 2) {
      s.imei = f[1];
    } else if (f[0] == "step" && f.size() >= 4) {
      s.step = std::atoi(f[1].c_str());
      s.of = std::atoi(f[2].c_str());
      s.step_name = f[3];
    } else if (f[0] == "end" && f.size() >= 4) {
      s.step_verdict = f[2];
      s.value = f[3];
    }
  }

  // The slot's line of the view, at most width characters.
  static std::string view_line(const Slot& s, size_t width, bool loop) {
    char head[160];
    // The device's end tells by-id names apart, not their common start.
    const std::string& d = s.job.device;
    std::snprintf(head, sizeof head, "%2d %s %-15s ", s.job.number,
                  padded(d.size() > 12 ? "..." + d.substr(d.size() - 9) : d, 12).c_str(),
                  s.imei.empty() ? "-" : s.imei.substr(0, 15).c_str());
    std::string l = head;
    std::string where;
    if (s.of > 0) where = "step " + std::to_string(s.step) + "/" + std::to_string(s.of) + " " + s.step_name;
    else where = s.reaped || (loop && !s.busy) ? "" : "powering up";
    // The step's verdict stays whole; its value gives way.
    const size_t value_w = s.step_verdict.empty() ? 14 : 13 - std::min<size_t>(s.step_verdict.size(), 7);
    const std::string value = s.value.size() > value_w ? s.value.substr(0, value_w - 2) + ".." : s.value;
    l += padded(where, 22) + " " + padded(value + (s.step_verdict.empty() ? "" : " " + s.step_verdict), 14) + " ";
    if (!s.verdict.empty()) {
      l += s.verdict;
      if (s.status != 0 && !s.why.empty() && s.verdict.find(s.why) == std::string::npos) l += "; " + s.why;
      if (loop && !s.busy && !s.reaped) l += "; idle";
    } else if (!s.why.empty()) {
      l += s.why;
    } else if (loop) {
      l += s.busy ? "running" : s.reaped ? "ended" : "idle";
    } else {
      l += s.reaped ? "ended" : "running";
    }
    if (l.size() > width) l = l.substr(0, width > 3 ? width - 3 : width) + "...";
    return l;
  }

  void draw() {
    winsize ws{};
    size_t width = 79;
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) width = ws.ws_col - 1;
    std::string frame;
    const size_t rows = slots_.size() + (view_.loop ? 1 : 0) + static_cast<size_t>(typed_lines_);
    if (drawn_) frame += "\033[" + std::to_string(rows) + "A";
    typed_lines_ = 0;
    for (const Slot& s : slots_) frame += "\r\033[2K" + view_line(s, width, view_.loop) + "\n";
    if (view_.loop) {
      const std::string prompt = ending_ ? "no more units: the loop ends when the running ones finish"
                                         : "Enter starts every idle slot, N slot N, a scan the lowest idle, q ends";
      const std::string l = notice_.empty() ? prompt : notice_ + "; " + prompt;
      frame += "\r\033[2K" + l.substr(0, width) + "\n";
    }
    std::fputs(frame.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
    dirty_ = false;
    drawn_ms_ = now_ms();
  }

  SlotView view_;
  std::FILE* out_;
  std::FILE* err_;
  std::vector<Slot> slots_;
  int sigfd_ = -1;
  int signal_ = 0;          // the first signal taken (F9: SIGINT); 0: none
  bool drawn_ = false;      // the view's lines are on the terminal
  int typed_lines_ = 0;     // --loop: lines typed under the view since it was drawn (their echo moved the cursor)
  bool ending_ = false;     // --loop: q (or the input's end) came: no more units
  bool lines_ended_ = false;  // --loop: the input has ended
  std::string notice_;      // --loop: the last word for the technician under the view
  bool dirty_ = true;       // something changed since the last drawing
  int64_t drawn_ms_ = 0;    // when it was last drawn
};

}  // namespace

void SlotReporter::line(const std::string& text) {
  std::string l = text.substr(0, 511) + "\n";
  // A slot whose supervisor is gone has nobody to tell: the write may fail.
  (void)!::write(fd_, l.data(), l.size());
}

void SlotReporter::up(const std::string& imei) { line("up\t" + field(imei)); }

void SlotReporter::step_begins(int number, int of, const std::string& name) {
  line("step\t" + std::to_string(number) + "\t" + std::to_string(of) + "\t" + field(name));
}

void SlotReporter::step_ends(int number, const StepAttempt& last) {
  std::string verdict = last.verdict;
  for (char& c : verdict) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  line("end\t" + std::to_string(number) + "\t" + field(verdict) + "\t" + field(last.value));
}

int stronger_slot_status(int a, int b) {
  // A slot ended by a signal of its own (nobody signalled the station) could not test its handset.
  const auto norm = [](int s) { return s >= 128 ? 3 : s; };
  const auto rank = [](int s) { return s == 2 ? 5 : s == 3 ? 4 : s == 1 ? 3 : s == 4 ? 2 : s == 0 ? 0 : 1; };
  return rank(norm(a)) >= rank(norm(b)) ? norm(a) : norm(b);
}

int supervise_slots(const std::vector<SlotJob>& slots, const SlotBody& body, const SlotView& view, std::FILE* out,
                    std::FILE* err) {
  return Supervisor(view, out, err).run(slots, body);
}

}  // namespace kr7q
