#pragma once
// What the benchmarks share: a peer on the far end of a pseudo-terminal pair
// that answers every frame of the station at once, the bare round trip of the
// same bytes over a pair of its own, and clocks.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "benchmark: %s\n", why.c_str());
  std::exit(2);
}

inline int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of a process so far, in nanoseconds (first field of schedstat).
inline int64_t process_cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t ns = -1;
  if (!(in >> ns)) fail("cannot read /proc/" + std::to_string(pid) + "/schedstat");
  return ns;
}

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A test plan of 50 steps: five kinds of step, ten times over. The peer
// answers every frame with one data byte (0x40 to 0x7F), which each limit
// lets pass.
inline std::string fifty_step_plan() {
  const char* kinds[] = {
      "type = \"measure\"\nmeasure = \"rssi\"\nmin = -110\n",
      "type = \"send\"\ncommand = \"SET_PL5\"\n",
      "type = \"send\"\ncommand = \"CHG_CH\"\ndata = [62, 0]\n",
      "type = \"measure\"\ncommand = \"GET_ADC\"\ndata = [0]\nwidth = 1\nmin = 0\n",
      "type = \"measure\"\ncommand = \"STATUS\"\nmax = 255\n",
  };
  std::string t = "name = \"bench\"\n";
  for (int i = 0; i < 50; ++i) t += std::string("[[step]]\n") + kinds[i % 5];
  return t;
}

inline constexpr uint8_t kMeasRssi[] = {0x00, 0x80, 0x01, 0x71};
// The answer to every frame: a reading that moves with each answer (-78 to
// -46.5 dBm), so the RSSI item on the screen changes at every exchange: the
// most drawing the measurement can cause.
inline constexpr size_t kAnswerLen = 5;
inline void answer_frame(uint8_t* out, uint64_t n) {
  const uint8_t f[kAnswerLen] = {0x00, 0x80, 0x02, 0x1A, static_cast<uint8_t>(0x40 + n % 64)};
  std::memcpy(out, f, kAnswerLen);
}
inline constexpr uint8_t kStartup[] = {0x00, 0x80, 0x01, 0x5A};
inline constexpr uint8_t kTestModeAck[] = {0x00, 0x80, 0x01, 0x5C};

inline void make_raw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) fail("tcgetattr on a pseudo-terminal");
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

inline void write_all(int fd, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  while (n > 0) {
    const ssize_t k = ::write(fd, b, n);
    if (k > 0) {
      b += k;
      n -= static_cast<size_t>(k);
    } else if (k < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

// The handset's end of a port: a pseudo-terminal master whose slave is the
// port. It answers every frame at once with answer_frame (the mode acknowledgement
// "TEST_MODE_ACK" gets none, as on the handset), and, with startup set, sends
// the start-up frame every 300 ms until the station's first frame. It counts
// the "MEAS_RSSI" requests and can hold the answer to one of them, so the
// station waits while the bare side runs.
class Peer {
 public:
  explicit Peer(bool startup) : startup_(startup) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("no pseudo-terminal");
    const char* name = ::ptsname(master_);
    if (name == nullptr) fail("no pseudo-terminal name");
    slave_path_ = name;
    // A slave end of its own keeps the line raw (no echo of the start-up
    // frames before the station opens it) and the master free of hang-ups.
    own_slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    if (own_slave_ < 0) fail("cannot open " + slave_path_);
    make_raw(own_slave_);
    if (::pipe(stop_) != 0) fail("no pipe");
    thread_ = std::thread([this] { run(); });
  }
  ~Peer() {
    const char c = 0;
    (void)!::write(stop_[1], &c, 1);
    thread_.join();
    for (int fd : {stop_[0], stop_[1], own_slave_, master_}) ::close(fd);
  }
  const std::string& slave_path() const { return slave_path_; }
  uint64_t frames() const { return frames_.load(); }
  uint64_t requests() const { return requests_.load(); }
  int64_t last_frame_ns() const { return last_frame_ns_.load(); }

  // Holds the answer to the request that arrives n requests from now.
  void hold_after(uint64_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_at_ = requests_.load() + n;
  }
  // Waits until a request is held (10 s at most); returns its arrival time.
  int64_t wait_held() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; }))
      fail("the station stopped measuring (no request within 10 s)");
    return held_ns_;
  }
  // Answers the held request, holding again n requests later; returns when
  // the answer went out.
  int64_t release_and_hold_after(uint64_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
    hold_at_ = requests_.load() + n;
    const int64_t t = now_ns();
    answer();
    return t;
  }
  // Answers the held request and holds no more.
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    hold_at_ = 0;
    if (held_) answer();
    held_ = false;
  }

 private:
  void answer() {
    uint8_t f[kAnswerLen];
    answer_frame(f, answers_++);
    write_all(master_, f, kAnswerLen);
  }

  void run() {
    uint8_t frame[260];
    int pos = 0, len = 0;
    int64_t next_startup = now_ns();
    while (true) {
      int timeout = -1;
      if (startup_ && frames_.load() == 0) {
        const int64_t left = next_startup - now_ns();
        if (left <= 0) {
          write_all(master_, kStartup, sizeof kStartup);
          next_startup = now_ns() + 300'000'000;
        }
        timeout = 300;
      }
      pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, timeout) < 0) continue;
      if (p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      uint8_t buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        const uint8_t b = buf[i];
        if (pos == 0 && b != 0x00) continue;  // hunting for the start byte
        frame[pos++] = b;
        if (pos == 3) len = b + 3;
        if (pos >= 3 && pos == len) {
          on_frame(frame, pos);
          pos = 0;
        }
      }
    }
  }

  void on_frame(const uint8_t* f, int n) {
    ++frames_;
    last_frame_ns_ = now_ns();
    if (n == sizeof kTestModeAck && std::memcmp(f, kTestModeAck, n) == 0) return;
    if (n == sizeof kMeasRssi && std::memcmp(f, kMeasRssi, n) == 0) {
      std::lock_guard<std::mutex> lock(mu_);
      const uint64_t r = ++requests_;
      if (hold_at_ != 0 && r == hold_at_) {
        held_ = true;
        held_ns_ = now_ns();
        cv_.notify_all();
        return;
      }
    }
    answer();
  }

  bool startup_;
  int master_ = -1;
  int own_slave_ = -1;
  int stop_[2] = {-1, -1};
  std::string slave_path_;
  std::thread thread_;
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> requests_{0};
  std::atomic<int64_t> last_frame_ns_{0};
  uint64_t answers_ = 0;  // answers sent (the peer thread's, or under mu_ while held)
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t hold_at_ = 0;  // request number whose answer is held; 0: none
  bool held_ = false;
  int64_t held_ns_ = 0;
};

// The bare round trip: a client on a pair of its own, same kind of peer, same
// bytes (by default the "MEAS_RSSI" request), nothing else. With own_process the client runs in a child process of
// its own, as the station does when the whole program is measured (waking
// another process costs more than waking a thread of the same one); without,
// in the calling thread, as the link benchmark's station does.
class BareSide {
 public:
  // frames: what one pass writes, each answered before the next goes.
  explicit BareSide(bool own_process = false,
                    std::vector<std::vector<uint8_t>> frames = {{std::begin(kMeasRssi), std::end(kMeasRssi)}})
      : peer_(false), frames_(std::move(frames)) {
    fd_ = ::open(peer_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) fail("cannot open the bare side's pseudo-terminal");
    make_raw(fd_);
    if (!own_process) return;
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) fail("no pipe");
    child_ = ::fork();
    if (child_ < 0) fail("cannot fork the bare side");
    if (child_ == 0) {
      // Serves blocks until asked for none: n passes in, wall and CPU time out.
      ::close(to[1]);
      ::close(from[0]);
      int n = 0;
      while (::read(to[0], &n, sizeof n) == sizeof n && n > 0) {
        int64_t times[2] = {0, 0};
        round_trips(n, &times[0], &times[1]);
        if (::write(from[1], times, sizeof times) != sizeof times) break;
      }
      _exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_child_ = to[1];
    from_child_ = from[0];
  }
  ~BareSide() {
    if (child_ > 0) {
      const int none = 0;
      (void)!::write(to_child_, &none, sizeof none);
      ::close(to_child_);
      ::close(from_child_);
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    ::close(fd_);
  }
  // n passes over the frames; adds their wall and CPU time.
  void run(int n, int64_t* wall_ns, int64_t* cpu_ns) {
    if (child_ <= 0) {
      round_trips(n, wall_ns, cpu_ns);
      return;
    }
    int64_t times[2] = {0, 0};
    if (::write(to_child_, &n, sizeof n) != sizeof n || ::read(from_child_, times, sizeof times) != sizeof times)
      fail("the bare side's process stopped");
    *wall_ns += times[0];
    *cpu_ns += times[1];
  }

 private:
  void round_trips(int n, int64_t* wall_ns, int64_t* cpu_ns) {
    uint8_t buf[64];
    const int64_t c0 = thread_cpu_ns(), t0 = now_ns();
    for (int i = 0; i < n; ++i) {
      for (const std::vector<uint8_t>& f : frames_) {
        write_all(fd_, f.data(), f.size());
        size_t got = 0;
        while (got < kAnswerLen) {
          pollfd p{fd_, POLLIN, 0};
          ::poll(&p, 1, 1000);
          const ssize_t k = ::read(fd_, buf + got, sizeof buf - got);
          if (k > 0) got += static_cast<size_t>(k);
        }
      }
    }
    *wall_ns += now_ns() - t0;
    *cpu_ns += thread_cpu_ns() - c0;
  }

  Peer peer_;
  std::vector<std::vector<uint8_t>> frames_;  // one pass
  int fd_ = -1;
  pid_t child_ = -1;     // the client's own process, or none
  int to_child_ = -1;    // block sizes to it
  int from_child_ = -1;  // its times back
};

}  // namespace bench
