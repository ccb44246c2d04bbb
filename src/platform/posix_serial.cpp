#include "platform/posix_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/held_lines.h"
#include "platform/port_list.h"
#include "platform/port_locks.h"
#include "platform/tty.h"

namespace kr7q {

namespace {

constexpr size_t kRingSize = 4096;
// How long one byte may wait for room in the kernel's output buffer. At 57600
// baud the whole buffer drains in well under a second; a line that takes
// nothing for this long is stuck (nobody reads the other end).
constexpr int kWriteStallMs = 1000;

std::string errno_text(int err) { return std::strerror(err); }

// Why a tty could not be opened, in words a technician can act on. named: the
// port was given with --device, so the advice is about that path.
std::string open_failure(const std::string& path, int err, bool named = false) {
  switch (err) {
    case ENOENT:
      return "no such device " + path +
             (named ? ": check that the adapter is plugged in and that --device names its port"
                    : ": check that the adapter is plugged in, or name its port with --device PATH");
    case EACCES:
    case EPERM:
      return "permission denied on " + path + ": add the user to the dialout group (then log in again)";
    case EBUSY:
      return "device " + path + " is in use by another program";
    case ENXIO:
    case ENODEV:
    case EIO:
      return "no such device " + path + ": nothing answers behind it (" + errno_text(err) + ")";
    case ENOTDIR:
    case EISDIR:
      return path + " is not a serial device";
    default:
      return "cannot open " + path + ": " + errno_text(err);
  }
}

// The same, in the few words the message pane shows.
std::string open_failure_words(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "NO ACCESS: ADD USER TO dialout";
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
      return "NO SUCH DEVICE";
    case EBUSY:
      return "BUSY: IN USE BY ANOTHER PROGRAM";
    case ENOTDIR:
    case EISDIR:
      return "NOT A SERIAL DEVICE";
    default:
      return "CANNOT OPEN THE PORT";
  }
}

// "BUSY: PID 1234 picocom" for the program holding the device (by a lock on
// it or a lock file), or a plain BUSY when it cannot be named.
std::string busy_words(const PortHolder& h) {
  if (h.pid <= 0) return "BUSY: IN USE BY ANOTHER PROGRAM";
  std::string name = h.command;
  std::string words = "BUSY: PID " + std::to_string(h.pid);
  // A program name is at most 15 characters; anything else in it is dropped.
  for (char& c : name)
    if (c < 0x21 || c > 0x7E) c = '?';
  if (!name.empty()) words += " " + name.substr(0, 15);
  return words;
}

bool modem_lines_unsupported(int err) { return err == ENOTTY || err == EINVAL; }

// The device went away or broke: further I/O on it is pointless.
bool device_gone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

int set_lines(int fd, bool high, int bits) { return ::ioctl(fd, high ? TIOCMBIS : TIOCMBIC, &bits); }

// A pseudo-terminal (Unix98 or BSD slave): it has no parity bit and no modem
// lines at all, and serves for tests and bench set-ups without an adapter.
bool is_pseudo_terminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return (maj >= 136 && maj <= 143) || maj == 3;
}

class PosixSerialPort : public SerialPort {
 public:
  PosixSerialPort(PollClock& clock, int fd, std::string path, SerialNote note)
      : clock_(clock), fd_(fd), path_(std::move(path)), note_(std::move(note)) {
    // From now on the lines may be raised: a signal handler can drop them.
    hold_port_lines(fd_);
  }
  ~PosixSerialPort() override { close(); }

  // The open's own notes (settings the device did not take) come before the port
  // exists; the port keeps their outcome so it does not repeat them.
  void set_lines_missing() { lines_missing_ = true; }
  // The UUCP lock file taken for the port, removed when it is closed.
  void keep_lock_file(std::string file) { lock_file_ = std::move(file); }
  void start_watching() {
    if (fd_ < 0 || gone_ || watching_) return;
    clock_.add_fd(fd_, [this](short revents) { on_readable(revents); });
    watching_ = true;
  }

  bool set_dtr(bool high) override { return set_line(high, TIOCM_DTR, "DTR (MAIN SUPPLY)"); }
  bool set_rts(bool high) override { return set_line(high, TIOCM_RTS, "RTS (IGNITION)"); }

  void write_byte(uint8_t b) override { write_all(&b, 1); }
  // A whole frame in one write: the device gets it back to back.
  void write_bytes(const uint8_t* bytes, size_t n) override { write_all(bytes, n); }

  void drain() override {
    if (fd_ < 0 || gone_) return;
    // Interrupted by a signal, the drain is not tried again: a signal that
    // ends the program must not wait on a line that does not empty.
    if (const int err = drain_line(fd_); err != 0 && err != EINTR && device_gone(err)) fail(err, "sending");
  }

  // What the clock's poll has taken in: every wait polls the line, so asking
  // costs no system call.
  int bytes_waiting() override { return static_cast<int>(count_); }

  int read_byte() override {
    if (count_ == 0) fill(false);
    if (count_ == 0) return -1;
    const uint8_t b = ring_[head_];
    head_ = (head_ + 1) % kRingSize;
    --count_;
    // Room again: take up watching the line if a full ring had stopped it.
    if (!watching_ && count_ < kRingSize) start_watching();
    return b;
  }

  std::string failure_words() const override { return gone_ ? "ADAPTER GONE" : ""; }

  int close() override {
    if (fd_ < 0) return 0;
    stop_watching();
    int result = 0;
    if (!gone_) {
      // Handset unpowered before the port goes: the kernel would drop the lines
      // at the last close too (HUPCL), but not if another process holds the tty.
      if (!lines_missing_) {
        set_lines(fd_, false, TIOCM_DTR);
        set_lines(fd_, false, TIOCM_RTS);
      }
      flush_line(fd_);
      // At speed B0 the next open of this port (the station's own, a second
      // station's, another program's) does not blip MAIN SUPPLY and IGNITION.
      park_at_b0(fd_);
    }
    ::flock(fd_, LOCK_UN);
    release_port_lines(fd_);
    if (::close(fd_) != 0 && errno != EINTR && !gone_) result = -errno;
    fd_ = -1;
    release_uucp_lock(lock_file_);
    lock_file_.clear();
    return result;
  }

 private:
  bool set_line(bool high, int bit, const char* name) {
    if (fd_ < 0 || gone_ || lines_missing_) return false;
    if (set_lines(fd_, high, bit) == 0) return true;
    const int err = errno;
    if (modem_lines_unsupported(err)) {
      lines_missing_ = true;
      note("serial device " + path_ + " cannot switch " + name + ": it has no modem control lines (" +
           errno_text(err) + ")");
    } else if (device_gone(err)) {
      fail(err, "switching the modem lines");
    } else {
      note("serial device " + path_ + " refused to switch " + name + ": " + errno_text(err));
    }
    return false;
  }

  // Hands the bytes to the device in order. When its output buffer is full,
  // waits for room (taking in what arrives meanwhile) instead of spinning; a
  // line that takes nothing for a second drops the rest, with one note.
  void write_all(const uint8_t* bytes, size_t n) {
    if (fd_ < 0 || gone_) return;  // a silent line: the bytes go nowhere
    size_t done = 0;
    int waited = 0;
    while (done < n) {
      const ssize_t k = ::write(fd_, bytes + done, n - done);
      if (k > 0) {
        done += static_cast<size_t>(k);
        waited = 0;
        continue;
      }
      const int err = k < 0 ? errno : EAGAIN;
      if (err == EINTR) continue;
      if (err != EAGAIN) {
        fail(err == EPIPE ? EIO : err, "writing");
        return;
      }
      if (waited >= kWriteStallMs) {
        if (!stall_noted_) {
          stall_noted_ = true;
          note("serial device " + path_ + " takes no output: bytes are being dropped");
        }
        return;
      }
      pollfd p{fd_, POLLOUT | POLLIN, 0};
      const int64_t t0 = clock_.now_ms();
      const int r = ::poll(&p, 1, kWriteStallMs - waited);
      waited += static_cast<int>(std::max<int64_t>(clock_.now_ms() - t0, 1));
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        fail(EIO, "writing");
        return;
      }
      if (r > 0 && (p.revents & POLLIN)) fill(false);
      if (gone_) return;
    }
  }

  // revents: what the clock's poll reported for the line. With VMIN 0 a read
  // of 0 also means "nothing yet", so only a read of 0 right after poll said
  // readable is the end of the line.
  void on_readable(short revents) {
    if (revents & (POLLHUP | POLLERR)) {
      fill(false);  // keep what the device sent before it went
      if (!gone_) fail(EIO, "hang-up");
      return;
    }
    fill((revents & POLLIN) != 0);
  }

  // Reads what the kernel holds into the ring, until it is empty or the ring is
  // full. A full ring stops watching the fd (it would stay readable and spin the
  // poll); the kernel keeps the rest until read_byte makes room.
  void fill(bool readable) {
    if (fd_ < 0 || gone_) return;
    bool got_any = false;
    while (count_ < kRingSize) {
      const size_t tail = (head_ + count_) % kRingSize;
      const size_t room = std::min(kRingSize - count_, kRingSize - tail);
      const ssize_t n = ::read(fd_, ring_.data() + tail, room);
      if (n > 0) {
        count_ += static_cast<size_t>(n);
        got_any = true;
        // Less than asked for: the kernel held no more, so spare the read
        // that would only say so.
        if (static_cast<size_t>(n) < room) return;
        continue;
      }
      if (n == 0) {
        if (readable && !got_any) fail(EIO, "end of line");
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) fail(errno, "reading");
      return;
    }
    stop_watching();
  }

  void stop_watching() {
    if (watching_) clock_.remove_fd(fd_);
    watching_ = false;
  }

  // The device is gone (USB adapter pulled, other end of the line closed): one
  // note, no more polling, and from now on a silent line. close() still works.
  void fail(int err, const char* during) {
    if (gone_) return;
    gone_ = true;
    stop_watching();
    note("serial device " + path_ + " went away (" + during + ": " + errno_text(err) +
         "): no more bytes go in or out until the port is closed and opened again");
  }

  void note(const std::string& line) {
    if (note_) note_(line);
  }

  PollClock& clock_;
  int fd_;
  std::string path_;
  SerialNote note_;
  std::array<uint8_t, kRingSize> ring_{};
  size_t head_ = 0;
  size_t count_ = 0;
  bool watching_ = false;
  bool gone_ = false;
  bool lines_missing_ = false;
  bool stall_noted_ = false;
  std::string lock_file_;  // UUCP lock file held for the port, "" for none
};

// Sets the link's line settings and reads back what the device kept. Returns
// false with the reason when the device takes no termios at all.
bool configure_line(int fd, const std::string& path, const SerialNote& note, std::string* why) {
  if (int err = 0; !takes_line_settings(fd, &err)) {
    *why = path + " is not a serial device (" + errno_text(err) + ")";
    return false;
  }
  const bool pty = is_pseudo_terminal(fd);
  if (const int err = set_link_line(fd, true); err != 0) {
    // A pseudo-terminal may refuse the whole setting for the parity bit alone
    // (once it has been set up before): try it without.
    if (!pty || err != EINVAL || set_link_line(fd, false) != 0) {
      *why = "cannot set the line of " + path + " to 57600 baud 8E1: " + errno_text(err);
      return false;
    }
  }

  LineReadBack got;
  if (!read_link_line(fd, &got)) return true;
  const auto say = [&](const std::string& what) { note("serial device " + path + " " + what); };
  if (!got.speed) say("did not take 57600 baud");
  if (!got.eight_bits) say("did not take 8 data bits");
  if (!got.even_parity) {
    if (!pty) {
      // Every frame would reach the handset without its parity bit.
      *why = "serial device " + path +
             " does not take even parity (8E1), which the handset needs: use an adapter that does";
      return false;
    }
    say("did not take even parity (as a pseudo-terminal cannot): bytes go without a parity bit");
  }
  if (got.two_stop_bits) say("did not take 1 stop bit");
  if (got.rts_cts) say("kept RTS/CTS flow control on: RTS (IGNITION) may follow the line");
  if (got.xon_xoff) say("kept XON/XOFF flow control on");
  if (!got.hupcl) say("did not take HUPCL: the lines may stay up if the program dies");
  return true;
}

// Asks the driver to hand received bytes on at once (ASYNC_LOW_LATENCY): a
// USB adapter otherwise holds a short reply back until its latency timer
// runs out (16 ms by default on common chips), twice per exchange. One note
// says how it went; a pseudo-terminal has no such setting and gets none.
void ask_low_latency(int fd, const std::string& path, const SerialInfoIoctl& call, const SerialNote& note) {
  const auto say = [&](const std::string& what) {
    if (note) note("serial device " + path + " " + what);
  };
  serial_struct info{};
  if (call(fd, TIOCGSERIAL, &info) != 0) {
    const int err = errno;
    if (is_pseudo_terminal(fd) && (err == ENOTTY || err == EINVAL)) return;
    say("has no low-latency setting (" + errno_text(err) +
        "): replies may wait for the adapter's latency timer (see --list-ports)");
    return;
  }
  if (info.flags & ASYNC_LOW_LATENCY) {
    say("is in low-latency mode already");
    return;
  }
  info.flags |= ASYNC_LOW_LATENCY;
  if (call(fd, TIOCSSERIAL, &info) != 0) {
    say("refused low-latency mode (" + errno_text(errno) +
        "): replies may wait for the adapter's latency timer (see --list-ports)");
    return;
  }
  say("set to low-latency mode");
}

// Opens a tty without blocking on carrier and without becoming its controlling
// terminal.
int open_tty(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool device_is_locked(const std::string& path) { return device_lock_holder(path) != 0; }

int device_lock_holder(const std::string& path) { return lock_holder(path, "/proc/locks"); }

PosixSerialDevices::PosixSerialDevices(PollClock& clock, std::string device, UucpLocks locks,
                                       SerialInfoIoctl serial_info)
    : clock_(clock), device_(std::move(device)), locks_(std::move(locks)), serial_info_(std::move(serial_info)) {
  if (!serial_info_) serial_info_ = [](int fd, unsigned long request, void* info) { return ::ioctl(fd, request, info); };
}

std::string PosixSerialDevices::com_device(int comno) { return "/dev/ttyS" + std::to_string(comno - 1); }

std::string PosixSerialDevices::device_for(int comno) const {
  return device_.empty() ? com_device(comno) : device_;
}

bool PosixSerialDevices::device_present(int comno) const {
  struct stat st {};
  return ::stat(device_for(comno).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::unique_ptr<SerialPort> PosixSerialDevices::open(int comno, const SerialNote& note) {
  const std::string path = device_for(comno);
  failure_words_.clear();
  const auto refuse = [&](const std::string& why,
                          const std::string& words) -> std::unique_ptr<SerialPort> {
    if (note) note(why);
    failure_words_ = words;
    return nullptr;
  };

  const auto in_use = [&](const PortHolder& h) {
    return refuse("device " + path + " is in use by another program" + holder_text(h), busy_words(h));
  };

  // Both kinds of lock are looked at before the open: on Linux even a
  // refused open raises DTR and RTS for an instant.
  if (const PortHolder h = kernel_lock_holder(path); h.held()) return in_use(h);
  PortHolder held;
  // Removed on every way out of here but success; the port removes it at close.
  struct LockFile {
    std::string file;
    ~LockFile() { release_uucp_lock(file); }
  } lock_file{locks_.take(path, note, &held)};
  if (held.held()) return in_use(held);

  const int fd = open_tty(path);
  if (fd < 0) {
    const int err = errno;
    return refuse(open_failure(path, err, names_its_device()), open_failure_words(err));
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return refuse(path + " is not a serial device", "NOT A SERIAL DEVICE");
  }

  // The lock comes before anything touches the lines: if another program runs
  // a handset on this port, its supply must stay as it is.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return in_use(kernel_lock_holder(path));
    return refuse("cannot lock " + path + ": " + errno_text(err), "CANNOT LOCK THE PORT");
  }

  // Opening raised DTR and RTS: drop both at once, so the handset sees no more
  // than a blip.
  bool lines_missing = false;
  if (set_lines(fd, false, TIOCM_DTR | TIOCM_RTS) != 0) {
    const int err = errno;
    if (modem_lines_unsupported(err)) {
      lines_missing = true;
      if (note)
        note("serial device " + path + " has no modem control lines (" + errno_text(err) +
             "): DTR (MAIN SUPPLY) and RTS (IGNITION) cannot be switched");
    } else {
      ::flock(fd, LOCK_UN);
      ::close(fd);
      return refuse("cannot switch the modem lines of " + path + ": " + errno_text(err),
                    "CANNOT SWITCH DTR AND RTS");
    }
  }

  // Other programs that open the tty now get EBUSY (root excepted; the lock
  // above covers cooperating programs either way).
  ::ioctl(fd, TIOCEXCL);

  std::string why;
  if (!configure_line(fd, path, note, &why)) {
    if (!lines_missing) set_lines(fd, false, TIOCM_DTR | TIOCM_RTS);
    park_at_b0(fd);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return refuse(why, "LINE SETTINGS REFUSED (57600 8E1)");
  }
  // Leaving B0 for 57600 made the driver raise DTR and RTS again: drop both
  // at once, before anything else.
  if (!lines_missing) set_lines(fd, false, TIOCM_DTR | TIOCM_RTS);
  ask_low_latency(fd, path, serial_info_, note);
  flush_line(fd);  // nothing stale from before the open

  auto port = std::make_unique<PosixSerialPort>(clock_, fd, path, note);
  if (lines_missing) port->set_lines_missing();
  port->keep_lock_file(std::move(lock_file.file));
  port->start_watching();
  return port;
}

PosixComLineReset::PosixComLineReset()
    : devices_{PosixSerialDevices::com_device(1), PosixSerialDevices::com_device(2),
               PosixSerialDevices::com_device(3), PosixSerialDevices::com_device(4)} {}

PosixComLineReset::PosixComLineReset(std::vector<std::string> devices, UucpLocks locks)
    : devices_(std::move(devices)), locks_(std::move(locks)) {}

namespace {

// The same device: one character device number, or one path when either
// cannot be looked at.
bool same_device(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::vector<std::string> PosixComLineReset::devices_for(const std::string& device) {
  std::vector<std::string> out;
  if (!device.empty()) out.push_back(device);
  for (int comno = 1; comno <= 4; ++comno) {
    const std::string com = PosixSerialDevices::com_device(comno);
    if (device.empty() || !same_device(com, device)) out.push_back(com);
  }
  return out;
}

bool is_terminal_of(const std::string& path, std::initializer_list<int> fds) {
  struct stat sp {};
  if (::stat(path.c_str(), &sp) != 0 || !S_ISCHR(sp.st_mode)) return false;
  if (sp.st_rdev == makedev(5, 0)) return true;  // /dev/tty under any name
  for (int fd : fds) {
    struct stat sf {};
    if (::isatty(fd) && ::fstat(fd, &sf) == 0 && S_ISCHR(sf.st_mode) && sf.st_rdev == sp.st_rdev) return true;
  }
  return false;
}

void PosixComLineReset::drop_all(const SerialNote& note) {
  const auto skip = [&](const std::string& why) {
    if (note) note(why);
  };
  for (const std::string& path : devices_) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      skip("line reset: " + path + " skipped: " + errno_text(errno));
      continue;
    }
    PortHolder h = kernel_lock_holder(path);
    if (!h.held()) h = locks_.holder(path, note);
    if (h.held()) {
      skip("line reset: " + path + " left alone: it is held by another program" + holder_text(h));
      continue;
    }
    const int fd = open_tty(path);
    if (fd < 0) {
      skip("line reset: " + path + " skipped: " + open_failure(path, errno));
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      skip("line reset: " + path + " left alone: it is held by another program" +
           holder_text(kernel_lock_holder(path)));
      ::close(fd);
      continue;
    }
    if (int err = 0; !takes_line_settings(fd, &err)) {
      skip("line reset: " + path + " skipped: not a serial device (" + errno_text(err) + ")");
    } else {
      // The open raised DTR and RTS: drop both at once, before anything else.
      if (set_lines(fd, false, TIOCM_DTR | TIOCM_RTS) != 0) {
        skip("line reset: " + path + " skipped: cannot switch its modem lines (" + errno_text(errno) +
             ")");
      }
      park_at_b0(fd);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

}  // namespace kr7q
