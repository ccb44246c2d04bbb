// The real port backend on a pseudo-terminal pair. The station holds the slave
// side as its "device"; the test plays the adapter on the master side. A pty
// has neither parity nor modem lines, so those must be reported, and bytes
// must still flow both ways.
#include "platform/posix_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_dir.h"

namespace kr7q {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;

class PtyPort : public ::testing::Test {
 public:
  void SetUp() override {
    lock_dir_ = testing::fresh_test_dir("kr7q-locks");
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_path_ = ::ptsname(master_);
    termios t{};
    ASSERT_EQ(::tcgetattr(master_, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(master_, TCSANOW, &t), 0);
  }
  void TearDown() override {
    port_.reset();
    if (master_ >= 0) ::close(master_);
    std::filesystem::remove_all(lock_dir_);
  }

  // Lock files of the test's own, never the machine's.
  UucpLocks locks() const { return UucpLocks({lock_dir_.string()}); }
  std::filesystem::path lock_file() const { return lock_dir_ / UucpLocks::lock_name(slave_path_); }

  std::unique_ptr<SerialPort> open_port() {
    PosixSerialDevices devices(clock_, slave_path_, locks());
    auto port = devices.open(1, [this](const std::string& s) { notes_.push_back(s); });
    words_ = devices.failure_words();
    return port;
  }

  // What the station sent, as the adapter reads it.
  std::string adapter_reads(size_t n) {
    std::string got;
    const int64_t end = clock_.now_ms() + 2000;
    while (got.size() < n && clock_.now_ms() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t k = ::read(master_, buf, sizeof buf);
      if (k > 0) got.append(buf, static_cast<size_t>(k));
    }
    return got;
  }

  void adapter_sends(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t k = ::write(master_, bytes.data() + off, bytes.size() - off);
      if (k > 0) {
        off += static_cast<size_t>(k);
      } else {
        // The pty is full: let the station take some in.
        clock_.wait_until(clock_.now_ms() + 10);
        if (port_) port_->bytes_waiting();
      }
    }
  }

  // Waits through the clock until n bytes wait at the port (or 2 s pass).
  int wait_for_bytes(int n) {
    const int64_t end = clock_.now_ms() + 2000;
    while (port_->bytes_waiting() < n && clock_.now_ms() < end) clock_.wait_until(clock_.now_ms() + 50);
    return port_->bytes_waiting();
  }

  std::filesystem::path lock_dir_;
  PollClock clock_;
  int master_ = -1;
  std::string slave_path_;
  std::vector<std::string> notes_;
  std::string words_;  // the pane's words for the last open that failed
  std::unique_ptr<SerialPort> port_;
};

TEST_F(PtyPort, MissingSettingsAreNotedOnceAndBytesFlowBothWays) {
  port_ = open_port();
  ASSERT_NE(port_, nullptr) << (notes_.empty() ? "" : notes_.front());
  EXPECT_THAT(notes_, Contains(AllOf(HasSubstr(slave_path_), HasSubstr("parity"))));
  EXPECT_THAT(notes_, Contains(AllOf(HasSubstr(slave_path_), HasSubstr("no modem control lines"))));
  const size_t after_open = notes_.size();

  // The lines cannot be driven; saying so again at every switch would flood the log.
  EXPECT_FALSE(port_->set_dtr(true));
  EXPECT_FALSE(port_->set_rts(true));
  EXPECT_FALSE(port_->set_dtr(false));
  EXPECT_EQ(notes_.size(), after_open);

  for (uint8_t b : {0x00, 0x80, 0x03, 0xA1, 0x15}) port_->write_byte(b);
  const uint8_t frame[] = {0x00, 0x80, 0x01, 0x10};
  port_->write_bytes(frame, sizeof frame);
  port_->drain();
  EXPECT_EQ(adapter_reads(9), std::string("\x00\x80\x03\xA1\x15\x00\x80\x01\x10", 9));

  adapter_sends(std::string("\x00\x80\x01\x10", 4));
  ASSERT_EQ(wait_for_bytes(4), 4);
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) got.push_back(port_->read_byte());
  EXPECT_EQ(got, (std::vector<int>{0x00, 0x80, 0x01, 0x10}));
  EXPECT_EQ(port_->read_byte(), -1);
  EXPECT_EQ(port_->bytes_waiting(), 0);

  EXPECT_EQ(port_->close(), 0);
  EXPECT_EQ(port_->close(), 0);
  EXPECT_EQ(notes_.size(), after_open);
}

// The driver is asked for low latency at every open, through the serial
// settings calls; each outcome is one note, and the port opens whatever the
// driver says. A pseudo-terminal, without such settings, opens as before.
TEST_F(PtyPort, LowLatencyIsAskedForAndTheOutcomeNoted) {
  struct Case {
    const char* what;
    int get_errno;      // TIOCGSERIAL fails with it; 0: it works
    bool already_low;   // the flags it reports hold ASYNC_LOW_LATENCY
    int set_errno;      // TIOCSSERIAL fails with it; 0: it works
    const char* note;   // the note about it, "" none
    bool set_called;
  };
  const Case cases[] = {
      {"taken", 0, false, 0, "set to low-latency mode", true},
      {"refused", 0, false, EPERM, "refused low-latency mode (Operation not permitted)", true},
      {"on already", 0, true, 0, "is in low-latency mode already", false},
      {"a pseudo-terminal", ENOTTY, false, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notes_.clear();
    bool set_called = false;
    int set_flags = 0;
    const SerialInfoIoctl fake = [&](int, unsigned long request, void* arg) {
      auto* info = static_cast<serial_struct*>(arg);
      if (request == TIOCGSERIAL) {
        if (c.get_errno != 0) {
          errno = c.get_errno;
          return -1;
        }
        *info = serial_struct{};
        info->flags = ASYNC_SKIP_TEST | (c.already_low ? ASYNC_LOW_LATENCY : 0);
        return 0;
      }
      EXPECT_EQ(request, static_cast<unsigned long>(TIOCSSERIAL));
      set_called = true;
      set_flags = info->flags;
      if (c.set_errno != 0) {
        errno = c.set_errno;
        return -1;
      }
      return 0;
    };
    PosixSerialDevices devices(clock_, slave_path_, locks(), fake);
    auto port = devices.open(1, [this](const std::string& s) { notes_.push_back(s); });
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(set_called, c.set_called);
    // The flag is added to what the driver had, nothing else changed.
    if (set_called) {
      EXPECT_EQ(set_flags, ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY);
    }
    const auto latency_notes = std::count_if(notes_.begin(), notes_.end(), [](const std::string& n) {
      return n.find("low-latency") != std::string::npos;
    });
    if (*c.note == '\0') {
      EXPECT_EQ(latency_notes, 0) << ::testing::PrintToString(notes_);
    } else {
      EXPECT_EQ(latency_notes, 1);
      EXPECT_THAT(notes_, Contains(AllOf(HasSubstr("serial device " + slave_path_), HasSubstr(c.note))));
    }
    port->close();
  }
  // The real calls on a pseudo-terminal: no note about it either.
  notes_.clear();
  port_ = open_port();
  ASSERT_NE(port_, nullptr);
  for (const std::string& n : notes_) EXPECT_EQ(n.find("low-latency"), std::string::npos) << n;
}

// Whether the adapter is there is the named path leading to a character
// device: a by-id link that goes and comes back is followed each time.
TEST_F(PtyPort, DevicePresentFollowsTheNamedPath) {
  const std::filesystem::path link = lock_dir_ / "usb-Acme_USB_Serial_A1B2-if00-port0";
  PosixSerialDevices named(clock_, link.string(), locks());
  EXPECT_FALSE(named.device_present(1));
  std::filesystem::create_symlink(slave_path_, link);
  EXPECT_TRUE(named.device_present(1));
  EXPECT_EQ(named.device_name(1), link.string());
  std::filesystem::remove(link);
  EXPECT_FALSE(named.device_present(1));
  std::ofstream(link) << "";  // a plain file is no device
  EXPECT_FALSE(named.device_present(1));
  EXPECT_EQ(PosixSerialDevices(clock_).device_name(3), "/dev/ttyS2");
}

TEST_F(PtyPort, MoreThanTheRingHoldsArrivesWholeAndInOrder) {
  port_ = open_port();
  ASSERT_NE(port_, nullptr);
  // The station is busy (pausing in waits) while a long burst comes in; the
  // ring fills, the kernel keeps the rest, nothing is lost or reordered.
  std::string burst;
  for (int i = 0; i < 6000; ++i) burst.push_back(static_cast<char>(i % 251));
  adapter_sends(burst);
  for (int i = 0; i < 5; ++i) clock_.wait_until(clock_.now_ms() + 5);

  std::string got;
  const int64_t end = clock_.now_ms() + 3000;
  while (got.size() < burst.size() && clock_.now_ms() < end) {
    if (port_->bytes_waiting() == 0) {
      clock_.wait_until(clock_.now_ms() + 20);
      continue;
    }
    got.push_back(static_cast<char>(port_->read_byte()));
  }
  EXPECT_EQ(got.size(), burst.size());
  EXPECT_TRUE(got == burst) << "bytes lost or out of order";
}

TEST_F(PtyPort, SecondOpenOfAHeldDeviceIsRefusedWithTheReason) {
  port_ = open_port();
  ASSERT_NE(port_, nullptr);
  notes_.clear();
  EXPECT_EQ(open_port(), nullptr);
  ASSERT_THAT(notes_, SizeIs(1));
  // The holder is named, in the log and on the pane: here this very test program.
  std::string comm;
  std::ifstream("/proc/self/comm") >> comm;
  EXPECT_EQ(notes_[0], "device " + slave_path_ + " is in use by another program (pid " +
                           std::to_string(::getpid()) + ", " + comm + ")");
  EXPECT_EQ(words_, "BUSY: PID " + std::to_string(::getpid()) + " " + comm);

  // Released at close: the next session can have it.
  port_->close();
  port_.reset();
  notes_.clear();
  EXPECT_NE(open_port(), nullptr) << ::testing::PrintToString(notes_);
}

TEST(PosixSerialDevices, OpenFailuresSayWhatToDo) {
  PollClock clock;
  struct Case {
    std::string device;
    std::string expected;
    std::string words;  // for the message pane
  } cases[] = {
      // The port was named with --device: the advice is about that name.
      {"/dev/kr7q-no-such-port",
       "no such device /dev/kr7q-no-such-port: check that the adapter is plugged in and that "
       "--device names its port",
       "NO SUCH DEVICE"},
      {"/dev/null", "/dev/null is not a serial device", "NOT A SERIAL DEVICE"},
      {"/", "/ is not a serial device", "NOT A SERIAL DEVICE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    std::vector<std::string> notes;
    PosixSerialDevices devices(clock, c.device, UucpLocks(std::vector<std::string>{}));
    EXPECT_EQ(devices.open(1, [&](const std::string& s) { notes.push_back(s); }), nullptr);
    ASSERT_THAT(notes, SizeIs(1));
    EXPECT_THAT(notes[0], HasSubstr(c.expected));
    EXPECT_EQ(devices.failure_words(), c.words);
    EXPECT_LE(devices.failure_words().size(), 38u);
  }
}

TEST(PosixSerialDevices, ComNumberNamesTheStandardTtyUnlessADeviceIsGiven) {
  PollClock clock;
  EXPECT_EQ(PosixSerialDevices(clock).device_for(1), "/dev/ttyS0");
  EXPECT_EQ(PosixSerialDevices(clock).device_for(4), "/dev/ttyS3");
  EXPECT_EQ(PosixSerialDevices(clock, "/dev/ttyUSB0").device_for(3), "/dev/ttyUSB0");
  // Only a named device frees the link from the COM1 to COM4 check.
  EXPECT_FALSE(PosixSerialDevices(clock).names_its_device());
  EXPECT_TRUE(PosixSerialDevices(clock, "/dev/ttyUSB0").names_its_device());
}

// The start-up reset covers the port named with --device first, then the COM
// ports, never one device twice.
TEST(PosixComLineReset, TheNamedDeviceComesFirst) {
  using V = std::vector<std::string>;
  struct Row {
    std::string device;
    V devices;
  } rows[] = {
      {"", {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
      {"/dev/ttyUSB0", {"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
      {"/dev/ttyS2", {"/dev/ttyS2", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS3"}},
  };
  for (const Row& r : rows) EXPECT_EQ(PosixComLineReset::devices_for(r.device), r.devices) << r.device;
}

// The station's own terminal is told from an adapter's port whatever it is
// called.
TEST_F(PtyPort, OwnTerminalIsToldFromAnyOtherDevice) {
  const int own = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(own, 0);
  const int other_master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(other_master, 0);
  ASSERT_EQ(::grantpt(other_master), 0);
  ASSERT_EQ(::unlockpt(other_master), 0);
  struct Row {
    std::string path;
    bool own;
  } rows[] = {
      {slave_path_, true}, {"/dev/tty", true}, {::ptsname(other_master), false},
      {"/dev/null", false}, {"/dev/kr7q-no-such-port", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_terminal_of(r.path, {own}), r.own) << r.path;
  ::close(other_master);
  ::close(own);
}

TEST_F(PtyPort, PeerHangingUpLeavesASilentLineAndOneNote) {
  port_ = open_port();
  ASSERT_NE(port_, nullptr);
  const size_t after_open = notes_.size();

  ::close(master_);  // the adapter is pulled
  master_ = -1;
  clock_.wait_until(clock_.now_ms() + 1000);
  ASSERT_EQ(notes_.size(), after_open + 1);
  EXPECT_THAT(notes_.back(), AllOf(HasSubstr(slave_path_), HasSubstr("went away")));
  EXPECT_EQ(port_->failure_words(), "ADAPTER GONE");

  // The line is silent now and no longer polled: a wait blocks its whole time.
  const int64_t deadline = clock_.now_ms() + 50;
  clock_.wait_until(deadline);
  EXPECT_GE(clock_.now_ms(), deadline);
  EXPECT_EQ(port_->bytes_waiting(), 0);
  EXPECT_EQ(port_->read_byte(), -1);
  port_->write_byte(0x55);
  port_->drain();
  EXPECT_FALSE(port_->set_rts(false));
  EXPECT_EQ(notes_.size(), after_open + 1);
  EXPECT_EQ(port_->close(), 0);
}

TEST_F(PtyPort, LineResetSkipsMissingHeldAndLinelessDevicesWithANoteEach) {
  // A second pty that nobody holds, next to the one a session holds.
  const int free_master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(free_master, 0);
  ASSERT_EQ(::grantpt(free_master), 0);
  ASSERT_EQ(::unlockpt(free_master), 0);
  const std::string free_path = ::ptsname(free_master);
  port_ = open_port();
  ASSERT_NE(port_, nullptr);

  std::vector<std::string> notes;
  PosixComLineReset reset({"/dev/kr7q-no-such-port", slave_path_, free_path}, locks());
  reset.drop_all([&](const std::string& s) { notes.push_back(s); });
  ASSERT_THAT(notes, SizeIs(3));
  EXPECT_THAT(notes[0], HasSubstr("/dev/kr7q-no-such-port skipped"));
  EXPECT_THAT(notes[1], AllOf(HasSubstr(slave_path_), HasSubstr("held by another program")));
  EXPECT_THAT(notes[2], AllOf(HasSubstr(free_path), HasSubstr("modem lines")));

  // The held port is untouched: the session still talks through it.
  port_->write_byte(0x42);
  port_->drain();
  EXPECT_EQ(adapter_reads(1), "\x42");
  ::close(free_master);
}


// The speed the next open of the device finds.
speed_t speed_a_later_open_finds(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return static_cast<speed_t>(-1);
  termios t{};
  ::tcgetattr(fd, &t);
  ::close(fd);
  return ::cfgetospeed(&t);
}

// Every way the station lets a port go leaves it at speed B0, so the next
// open (which raises DTR and RTS unless the speed is B0) does not blip the
// handset's supply: the link's close and the start-up line reset.
TEST_F(PtyPort, PortsAreLeftAtB0SoTheNextOpenRaisesNoLine) {
  struct Way {
    const char* name;
    std::function<void(PtyPort&)> let_go;
  } ways[] = {
      {"link close", [](PtyPort& t) {
         t.port_ = t.open_port();
         ASSERT_NE(t.port_, nullptr);
         EXPECT_EQ(t.port_->close(), 0);
         t.port_.reset();
       }},
      {"port destroyed", [](PtyPort& t) {
         t.port_ = t.open_port();
         t.port_.reset();
       }},
      {"line reset", [](PtyPort& t) {
         PosixComLineReset reset({t.slave_path_}, t.locks());
         reset.drop_all(nullptr);
       }},
  };
  for (const Way& w : ways) {
    // Another program left the port at 9600.
    const int fd = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfsetospeed(&t, B9600);
    ::cfsetispeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
    ASSERT_EQ(speed_a_later_open_finds(slave_path_), B9600);
    w.let_go(*this);
    EXPECT_EQ(speed_a_later_open_finds(slave_path_), B0) << w.name;
  }
}

// Takes a whole-file write lock with fcntl, as some terminal programs do.
int fcntl_write_lock(int fd) {
  struct ::flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &fl);
}
// A port that another station holds is recognised from the kernel's lock table
// before it is opened, since even a refused open raises DTR and RTS for an
// instant (and root is not refused at all).
TEST_F(PtyPort, LockTableTellsAHeldDeviceBeforeAnyOpen) {
  EXPECT_FALSE(device_is_locked(slave_path_));
  EXPECT_FALSE(device_is_locked("/dev/kr7q-no-such-port"));

  const int other = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(device_is_locked(slave_path_));
  ::flock(other, LOCK_UN);
  EXPECT_FALSE(device_is_locked(slave_path_));

  // Programs that lock with fcntl count too.
  ASSERT_EQ(fcntl_write_lock(other), 0);
  EXPECT_TRUE(device_is_locked(slave_path_));
  ::close(other);
  EXPECT_FALSE(device_is_locked(slave_path_));

  // A session of this station shows up the same way.
  port_ = open_port();
  ASSERT_NE(port_, nullptr);
  EXPECT_TRUE(device_is_locked(slave_path_));
}

// A pid that no process has: a child that has ended and been reaped.
int dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

void write_lock_file(const std::filesystem::path& file, int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", pid);
  std::ofstream(file) << text;
}

TEST(UucpLocks, LockNamesFollowTheDeviceBelowDev) {
  const struct {
    const char* device;
    const char* name;
  } rows[] = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"}, {"/dev/pts/3", "LCK..pts_3"}, {"/dev/null", "LCK..null"},
      {"/tmp/kr7q-no-such-port", "LCK..kr7q-no-such-port"},
  };
  for (const auto& r : rows) EXPECT_EQ(UucpLocks::lock_name(r.device), r.name) << r.device;
  // A by-id style link locks the device it names.
  const std::filesystem::path dir = testing::fresh_test_dir("kr7q-lockname");
  std::filesystem::create_symlink("/dev/null", dir / "usb-adapter-if00-port0");
  EXPECT_EQ(UucpLocks::lock_name((dir / "usb-adapter-if00-port0").string()), "LCK..null");
  std::filesystem::remove_all(dir);
}

// While the station holds a port its lock file names it; at close the file is
// gone.
TEST_F(PtyPort, LockFileIsHeldWhileThePortIsOpen) {
  port_ = open_port();
  ASSERT_NE(port_, nullptr);
  char own[16];
  std::snprintf(own, sizeof own, "%10d\n", static_cast<int>(::getpid()));
  EXPECT_EQ(testing::file_text(lock_file()), own);
  port_->close();
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// A lock file of another live process keeps the station off the port (the
// open and the start-up reset alike), naming the holder; one of a process
// that has ended is removed, and the port is used.
TEST_F(PtyPort, LockFilesOfOtherProgramsAreHonouredAndStaleOnesRemoved) {
  struct Row {
    const char* name;
    int pid;
    bool refused;
    const char* note;
  } rows[] = {
      {"live holder", 1, true, " is in use by another program (pid 1"},
      {"ended holder", dead_pid(), false, "removed the stale lock file"},
      {"no pid", 0, false, "(it names no process)"},
  };
  for (const Row& r : rows) {
    write_lock_file(lock_file(), r.pid);
    notes_.clear();
    port_ = open_port();
    EXPECT_EQ(port_ == nullptr, r.refused) << r.name;
    EXPECT_THAT(notes_, Contains(HasSubstr(r.note))) << r.name << ::testing::PrintToString(notes_);
    if (r.refused) {
      std::vector<std::string> reset_notes;
      PosixComLineReset({slave_path_}, locks()).drop_all([&](const std::string& s) { reset_notes.push_back(s); });
      EXPECT_THAT(reset_notes, Contains(HasSubstr("left alone: it is held by another program (pid 1")));
      EXPECT_TRUE(std::filesystem::exists(lock_file())) << "a live holder's file stays";
    } else {
      EXPECT_NE(testing::file_text(lock_file()).find(std::to_string(::getpid())), std::string::npos)
          << "the station's own lock file replaces the stale one";
    }
    port_.reset();
    std::filesystem::remove(lock_file());
  }
}

}  // namespace
}  // namespace kr7q

namespace kr7q {
namespace {

// Lock directories are writable by everyone: whatever is put at a lock
// file's name (a FIFO, a directory, a link to /dev/zero, a file too large to
// be a lock) is a lock held by someone unknown. The open is refused naming
// it, the start-up reset leaves the port alone, and nothing blocks, crashes
// or is removed.
TEST_F(PtyPort, AnythingButALockFileAtTheLockNameIsAHolderUnknown) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> put;
    const char* what;
  } rows[] = {
      {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "is a FIFO, not a lock file"},
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       "is a directory, not a lock file"},
      {"link", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "is a symbolic link, not a lock file"},
      {"large", [](const std::filesystem::path& p) { std::ofstream(p) << std::string(1 << 20, '1'); },
       "is longer than 64 bytes, not a lock file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.put(lock_file());
    notes_.clear();
    port_ = open_port();
    EXPECT_EQ(port_, nullptr);
    const std::string told = "lock file " + lock_file().string() + " " + r.what + ": its holder is unknown";
    EXPECT_THAT(notes_, Contains(HasSubstr(told))) << ::testing::PrintToString(notes_);
    EXPECT_EQ(words_, "BUSY: IN USE BY ANOTHER PROGRAM");
    std::vector<std::string> reset_notes;
    PosixComLineReset({slave_path_}, locks()).drop_all([&](const std::string& s) { reset_notes.push_back(s); });
    EXPECT_THAT(reset_notes, Contains(HasSubstr("left alone: it is held by another program (" + told)));
    EXPECT_TRUE(std::filesystem::symlink_status(lock_file()).type() != std::filesystem::file_type::not_found);
    std::filesystem::remove_all(lock_file());
  }
}

// The station's lock file appears whole: a program looking at the name while
// the station takes and gives back the port finds the pid or nothing, never
// an empty or half-written file that it would take for a stale lock.
TEST_F(PtyPort, ALockFileIsNeverSeenEmpty) {
  std::atomic<bool> stop{false};
  std::atomic<int> seen_empty{0}, seen_pid{0};
  const std::string file = lock_file().string();
  std::thread reader([&] {
    while (!stop.load()) {
      const LockFileRead r = read_uucp_lock_file(file);
      if (r.state == LockFileRead::State::kNoPid) seen_empty.fetch_add(1);
      if (r.state == LockFileRead::State::kPid) seen_pid.fetch_add(1);
    }
  });
  const UucpLocks l = locks();
  for (int i = 0; i < 2000; ++i) {
    PortHolder held;
    const std::string taken = l.take(slave_path_, nullptr, &held);
    ASSERT_EQ(taken, file);
    release_uucp_lock(taken);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(seen_empty.load(), 0);
  EXPECT_GT(seen_pid.load(), 0);
  // Only the lock file was ever made: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lock_dir_), {}), 0);
}

}  // namespace
}  // namespace kr7q
