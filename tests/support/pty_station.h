#pragma once
// The station program on the real path, for the tests and the soak that need
// it: the program in a pseudo-terminal of its own at 80x25 (its real key
// reader and screen), its port a second pseudo-terminal reached through a
// link, whose far end is a handset with faults (FaultPeer); and what the
// station's frame trace says of the power lines. A pseudo-terminal has no
// modem lines: every switch of DTR or RTS is a line of the trace ("DTR on",
// "RTS off", with "NOT SWITCHED" on such a port), stamped with the wall clock
// to the millisecond, which is what the power lines are read from.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kr7q::pty {

namespace fs = std::filesystem;

[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "pty station: %s\n", why.c_str());
  std::exit(2);
}

// Wall-clock milliseconds: the clock of the trace's stamps.
inline int64_t wall_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t k = ::write(fd, s.data() + done, s.size() - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k < 0 && errno == EAGAIN) {
      pause_ms(1);
    } else if (k < 0 && errno != EINTR) {
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The handset's end of the port.

enum class Fault { kNone, kSilent, kNoise, kNak, kLate };
inline const char* fault_name(Fault f) {
  static const char* names[] = {"none", "silent", "noise", "NAKs", "late answers"};
  return names[static_cast<int>(f)];
}

// A handset behind the adapter on a pseudo-terminal master; the station opens
// the slave through the link `port`. It cannot see DTR or RTS (a
// pseudo-terminal has none), so it takes the port's speed for the adapter's
// power: the station leaves a port it lets go at B0 and sets 57600 when it
// opens it. While the port is open and the station has sent nothing for a
// while, the handset sends its start-up frame every 300 ms (so every power-up
// finds one); after TERM_TEST it restarts and sends one. Every command gets
// an answer at once, or as the fault says: none, noise before it, a NAK, or
// the answer seconds late.
class FaultPeer {
 public:
  FaultPeer(fs::path port, uint32_t seed) : port_(std::move(port)), rng_(seed) {
    if (::pipe(wake_) != 0) fail("no pipe");
    plug();
    thread_ = std::thread([this] { run(); });
  }
  ~FaultPeer() {
    stop_ = true;
    poke();
    thread_.join();
    unplug_now();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  void set_fault(Fault f) {
    fault_ = f;
    poke();
  }
  void set_dead_at_start(bool dead) { dead_ = dead; }
  // Pulls the adapter out (the station's port ends with an error) or puts it back.
  void unplug() { command(-1); }
  void replug() { command(1); }
  uint64_t key_frames() const { return key_frames_.load(); }

 private:
  void command(int c) {
    std::unique_lock<std::mutex> lock(mu_);
    pending_ = c;
    lock.unlock();
    poke();
    // Done once the peer thread has taken it.
    for (int i = 0; i < 500 && pending_read() != 0; ++i) pause_ms(2);
  }
  int pending_read() {
    std::lock_guard<std::mutex> lock(mu_);
    return pending_;
  }
  void poke() {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }

  void plug() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("no pseudo-terminal");
    const std::string slave = ::ptsname(master_);
    // A slave end of the peer's own keeps the master free of hang-ups while
    // the station has the port closed, and tells the port's speed.
    own_slave_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (own_slave_ < 0) fail("cannot open " + slave);
    termios t{};
    ::tcgetattr(own_slave_, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B0);
    ::cfsetospeed(&t, B0);
    ::tcsetattr(own_slave_, TCSANOW, &t);
    const fs::path tmp = port_.string() + ".new";
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::create_symlink(slave, tmp, ec);
    fs::rename(tmp, port_, ec);
    if (ec) fail("cannot link " + port_.string() + " to " + slave);
    pos_ = 0;
    late_.clear();
  }
  void unplug_now() {
    std::error_code ec;
    fs::remove(port_, ec);
    if (own_slave_ >= 0) ::close(own_slave_);
    if (master_ >= 0) ::close(master_);
    own_slave_ = master_ = -1;
  }

  bool port_open() const {
    termios t{};
    return own_slave_ >= 0 && ::tcgetattr(own_slave_, &t) == 0 && ::cfgetospeed(&t) != B0;
  }
  void send(const std::string& bytes) {
    if (master_ >= 0 && port_open()) write_all(master_, bytes);
  }

  void run() {
    int64_t next_startup = 0;
    int64_t next_noise = 0;
    while (!stop_) {
      int c = 0;
      {
        std::lock_guard<std::mutex> lock(mu_);
        c = pending_;
      }
      if (c < 0 && master_ >= 0) unplug_now();
      if (c > 0 && master_ < 0) plug();
      if (c != 0) {
        std::lock_guard<std::mutex> lock(mu_);
        pending_ = 0;
      }
      const int64_t now = wall_ms();
      const bool open = port_open();
      if (!open && was_open_ && own_slave_ >= 0) ::tcflush(own_slave_, TCIOFLUSH);  // nothing waits for the next open
      was_open_ = open;
      if (open && !dead_ && now >= next_startup && now - last_frame_ms_ > 1500) {
        send(std::string("\x00\x80\x01\x5A", 4));
        next_startup = now + 300;
      }
      if (open && fault_ == Fault::kNoise && now >= next_noise) {
        send(noise());
        next_noise = now + 50 + static_cast<int64_t>(rng_() % 400);
      }
      for (auto it = late_.begin(); it != late_.end();) {
        if (it->first <= now) {
          send(it->second);
          it = late_.erase(it);
        } else {
          ++it;
        }
      }
      pollfd p[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
      const int n = ::poll(p, master_ >= 0 ? 2 : 1, 20);
      if (n <= 0) continue;
      if (p[0].revents & POLLIN) {
        char buf[64];
        (void)!::read(wake_[0], buf, sizeof buf);
      }
      if (master_ >= 0 && (p[1].revents & POLLIN)) {
        uint8_t buf[512];
        const ssize_t k = ::read(master_, buf, sizeof buf);
        for (ssize_t i = 0; i < k; ++i) take(buf[i]);
      }
    }
  }

  std::string noise() {
    std::string s(20 + rng_() % 180, '\0');
    for (char& ch : s) ch = static_cast<char>(rng_() & 0xFF);
    return s;
  }

  void take(uint8_t b) {
    if (pos_ == 0 && b != 0x00) return;  // hunting for the start byte
    frame_[pos_++] = b;
    if (pos_ == 3 && b == 0) pos_ = 0;
    if (pos_ >= 3 && pos_ == frame_[2] + 3) {
      on_frame();
      pos_ = 0;
    }
  }

  void on_frame() {
    last_frame_ms_ = wall_ms();
    if (frame_[1] == 0x02) {
      ++key_frames_;  // a handset key: pressed, nothing answered
      return;
    }
    const uint8_t cmd = frame_[3];
    if (frame_[2] == 1 && (cmd == 0x5C || cmd == 0x52)) return;  // mode acknowledgements: no answer
    if (cmd == 0x23 && frame_[2] == 1) {
      // TERM_TEST: the handset restarts and says so.
      if (!dead_ && fault_ != Fault::kSilent) late_.emplace_back(wall_ms() + 150, std::string("\x00\x80\x01\x5A", 4));
      return;
    }
    const std::string answer("\x00\x80\x02\x1A\x40", 5);
    switch (fault_.load()) {
      case Fault::kNone:
        send(answer);
        break;
      case Fault::kSilent:
        break;
      case Fault::kNoise:
        send(noise() + answer);
        break;
      case Fault::kNak:
        send(std::string("\x00\x80\x02\x1F\x01", 5));
        break;
      case Fault::kLate:
        late_.emplace_back(wall_ms() + 2500 + static_cast<int64_t>(rng_() % 3500), answer);
        break;
    }
  }

  fs::path port_;
  std::mt19937 rng_;
  int master_ = -1, own_slave_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<Fault> fault_{Fault::kNone};
  std::atomic<bool> dead_{false};
  std::atomic<uint64_t> key_frames_{0};
  std::mutex mu_;
  int pending_ = 0;  // -1 unplug, 1 replug, taken by the peer thread
  uint8_t frame_[300] = {};
  int pos_ = 0;
  int64_t last_frame_ms_ = 0;
  bool was_open_ = false;
  std::vector<std::pair<int64_t, std::string>> late_;  // answers due at a moment
};

// ---------------------------------------------------------------------------
// The station in a terminal of its own.

// Starts binary in a pseudo-terminal of its own at 80x25, ended with whoever
// started it: in dir, with TERM term_name, LC_ALL C.UTF-8, no PORT, LOG log
// (unset when empty), and the configuration and state directories dir (none
// of the user's), given args. Returns its pid; *term gets the terminal's
// own end. Fails (exit 2) when no terminal can be made.
inline pid_t start_in_terminal(const std::string& binary, const fs::path& dir, const std::string& term_name,
                               const std::string& log, const std::vector<std::string>& args, int* term) {
  // The argument list is made before the fork: the child only sets its
  // environment and starts the program.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = ::forkpty(term, nullptr, nullptr, &ws);
  if (pid < 0) fail("forkpty failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("TERM", term_name.c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("PORT");
    if (log.empty()) {
      ::unsetenv("LOG");
    } else {
      ::setenv("LOG", log.c_str(), 1);
    }
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    ::execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

class Station {
 public:
  Station(const std::string& binary, const fs::path& dir, bool log_on) {
    pid_ = start_in_terminal(binary, dir, "xterm", log_on ? "256, C:\\TRACE.TXT" : "",
                             {"--device", "port", "--trace", "frames.trace", "--no-records"}, &term_);
    reader_ = std::thread([this] { drain(); });
  }
  ~Station() {
    end(SIGKILL, 0);
    stop_ = true;
    reader_.join();
    ::close(term_);
  }
  pid_t pid() const { return pid_; }
  void type(const std::string& bytes) { write_all(term_, bytes); }
  int64_t last_output_ms() const { return last_out_.load(); }
  // Whether text was drawn (as one run of characters) since the terminal's
  // output was last forgotten.
  bool drew(const std::string& text) {
    std::lock_guard<std::mutex> lock(out_mu_);
    return output_.find(text) != std::string::npos;
  }
  // When the screen said a trim save is under way (its countdown, or the
  // save itself), wall ms.
  std::vector<int64_t> save_drawn() {
    std::lock_guard<std::mutex> lock(out_mu_);
    return save_drawn_;
  }
  void forget_output() {
    std::lock_guard<std::mutex> lock(out_mu_);
    output_.clear();
  }
  // The exit status as a shell tells it (128 + n for signal n); -1 while it runs.
  int poll_exit() {
    if (status_ >= 0 || pid_ <= 0) return status_;
    int w = 0;
    if (::waitpid(pid_, &w, WNOHANG) == pid_) status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    return status_;
  }
  // Sends sig and waits up to wait_ms for the end; the status, or -1.
  int end(int sig, int wait_ms) {
    if (poll_exit() >= 0) return status_;
    ::kill(pid_, sig);
    for (int waited = 0; waited <= wait_ms; waited += 10) {
      if (poll_exit() >= 0) return status_;
      pause_ms(10);
    }
    if (sig != SIGKILL) return -1;
    int w = 0;
    ::waitpid(pid_, &w, 0);
    status_ = 128 + SIGKILL;
    return status_;
  }

 private:
  void drain() {
    char buf[4096];
    while (!stop_) {
      pollfd p{term_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(term_, buf, sizeof buf);
      if (n > 0) {
        last_out_ = wall_ms();
        std::lock_guard<std::mutex> lock(out_mu_);
        // The last 64 KB drawn, for looking for a text on the screen.
        const size_t before = output_.size();
        output_.append(buf, static_cast<size_t>(n));
        for (const char* text : kSaveTexts) {
          const size_t len = std::strlen(text);
          for (size_t at = output_.find(text, before >= len ? before - len + 1 : 0); at != std::string::npos;
               at = output_.find(text, at + 1))
            save_drawn_.push_back(last_out_.load());
        }
        if (output_.size() > 65536) output_.erase(0, output_.size() - 65536);
      } else {
        pause_ms(5);  // the program has ended: the master reports EIO
      }
    }
  }

  pid_t pid_ = -1;
  int term_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> last_out_{0};
  static constexpr const char* kSaveTexts[] = {"SAVING TRIM DATA IN", "SAVING EV TRIM DATA"};
  std::mutex out_mu_;
  std::string output_;               // guarded by out_mu_
  std::vector<int64_t> save_drawn_;  // guarded by out_mu_
};

// ---------------------------------------------------------------------------
// What the trace says of the lines.

struct LineEvent {
  int64_t at;
  int line;  // 0 DTR, 1 RTS; -1 both (the adapter pulled out)
  bool high;
};

// Milliseconds since the epoch of a stamp "2027-01-03T14:05:17.123Z"; -1 when none.
inline int64_t stamp_ms(const std::string& s) {
  std::tm tm{};
  int ms = 0;
  if (s.size() < 24 || std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                   &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&tm)) * 1000 + ms;
}

struct Trace {
  std::vector<LineEvent> lines;
  std::vector<int64_t> saves;  // SAVE_TRIM_DATA sent
};

inline Trace read_trace(const fs::path& file) {
  Trace t;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) {
    const int64_t at = stamp_ms(l);
    if (at < 0 || l.size() < 27) continue;
    const std::string text = l.substr(27);  // after the stamp and the mark
    for (int line = 0; line < 2; ++line) {
      const std::string name = line == 0 ? "DTR " : "RTS ";
      if (text.rfind(name + "on", 0) == 0) t.lines.push_back({at, line, true});
      if (text.rfind(name + "off", 0) == 0) t.lines.push_back({at, line, false});
    }
    if (l.compare(25, 16, "> SAVE_TRIM_DATA") == 0) t.saves.push_back(at);
  }
  return t;
}

// Whether a power line is high once the events before moment t (in time
// order) have happened; an unplug counts as both lines low.
inline bool high_before(const std::vector<LineEvent>& ev, int64_t t) {
  bool high[2] = {false, false};
  for (const LineEvent& e : ev) {
    if (e.at >= t) break;
    if (e.line < 0) {
      high[0] = high[1] = false;
    } else {
      high[e.line] = e.high;
    }
  }
  return high[0] || high[1];
}

// The first moment from t on with both lines low; -1 when never. The trace
// stamps to the millisecond: a switch in the same millisecond as t counts as
// after it.
inline int64_t low_from(const std::vector<LineEvent>& ev, int64_t t) {
  if (!high_before(ev, t)) return t;
  for (const LineEvent& e : ev)
    if (e.at >= t && !high_before(ev, e.at + 1)) return e.at;
  return -1;
}

}  // namespace kr7q::pty
