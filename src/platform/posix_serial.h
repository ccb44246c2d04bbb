#pragma once
// The handset's serial port on a POSIX tty (termios and the modem-control
// ioctls), and the start-up drop of the modem lines on the standard COM ports.
//
// COM n is /dev/ttyS(n-1) unless a device path is given (--device PATH, for USB
// adapters and /dev/serial/by-id/... names). The port is taken exclusively
// (flock and TIOCEXCL) so a second program cannot write into a running
// session, and a UUCP lock file is held for it while it is open (a port with a
// live lock file of another program is refused like a locked one); it is set
// to 57600 baud, 8 data bits, even parity, 1 stop bit, raw, no
// flow control of any kind, and HUPCL, so the kernel drops DTR (MAIN SUPPLY)
// and RTS (IGNITION) if the program dies. Received bytes are read by the
// PollClock's fd callback into a ring buffer and wait there (and in the
// kernel's buffer behind it) until the link reads them.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/poll_clock.h"
#include "platform/port_locks.h"
#include "platform/serial_port.h"

namespace kr7q {

// The driver's serial settings (TIOCGSERIAL and TIOCSSERIAL with a struct
// serial_struct): as ioctl(2), 0 or -1 with errno. Tests give a fake.
using SerialInfoIoctl = std::function<int(int fd, unsigned long request, void* info)>;

class PosixSerialDevices : public SerialDevices {
 public:
  // device: when not empty, the port opened whatever COM number is asked for.
  // locks: where UUCP lock files are looked for and taken. serial_info: the
  // calls that ask the driver for low latency (default: the real ioctl).
  explicit PosixSerialDevices(PollClock& clock, std::string device = {}, UucpLocks locks = UucpLocks(),
                              SerialInfoIoctl serial_info = {});

  // After the line settings the driver is asked for low latency
  // (ASYNC_LOW_LATENCY), so a USB adapter hands each short reply on at once
  // instead of at its latency timer; a note says whether it took it. A
  // pseudo-terminal, which has no such setting, gets no note.
  std::unique_ptr<SerialPort> open(int comno, const SerialNote& note) override;
  std::string failure_words() const override { return failure_words_; }
  // A device given by path is the port whatever COM number is asked for.
  bool names_its_device() const override { return !device_.empty(); }
  // The path of device_for(comno) leads to a character device (a by-id link
  // is followed to its node).
  bool device_present(int comno) const override;
  std::string device_name(int comno) const override { return device_for(comno); }

  // The device path of COM comno: /dev/ttyS(comno-1).
  static std::string com_device(int comno);
  // The path open(comno) uses.
  std::string device_for(int comno) const;

 private:
  PollClock& clock_;
  std::string device_;          // --device PATH, or empty: COM n
  UucpLocks locks_;             // lock files honoured and taken
  std::string failure_words_;   // the pane's words for the last failed open
  SerialInfoIoctl serial_info_;  // TIOCGSERIAL / TIOCSSERIAL
};

// Drops DTR and RTS on each of the given tty devices (by default /dev/ttyS0 to
// /dev/ttyS3, COM1 to COM4) that exists, leaving HUPCL set and the speed at
// B0. A port held by another program (a lock on the device or a live UUCP
// lock file) is left alone; a missing or unusable device is skipped. Each
// skipped port gets one note line.
class PosixComLineReset : public ComLineReset {
 public:
  PosixComLineReset();
  explicit PosixComLineReset(std::vector<std::string> devices, UucpLocks locks = UucpLocks());
  // The ports the start-up reset covers: the port named with --device first
  // (when one is), then COM1 to COM4 except one that is that same device.
  static std::vector<std::string> devices_for(const std::string& device);
  void drop_all(const SerialNote& note) override;

 private:
  std::vector<std::string> devices_;
  UucpLocks locks_;  // a port with a live lock file is left alone
};

// True when another open file holds a lock (flock or fcntl) on the device at
// path, as the kernel's lock table shows. Looked up before opening: on Linux
// even a refused open raises DTR and RTS for an instant, which must not happen
// to a port another station is driving. False when the table cannot be read.
bool device_is_locked(const std::string& path);
// The process that holds such a lock on the device at path: its pid, or 0 when
// none is found (no lock, or the table names none this system can see).
int device_lock_holder(const std::string& path);

// True when path is a terminal of this very process: the same device as one
// of fds (standard input and output), or /dev/tty, which always means the
// process's own terminal. Such a path is no adapter's port.
bool is_terminal_of(const std::string& path, std::initializer_list<int> fds);

}  // namespace kr7q
