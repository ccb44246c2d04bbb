#pragma once
// The serial ports of this machine, as --list-ports shows them: read from sysfs,
// /dev, the kernel's lock table and the UUCP lock directories, without opening
// any port (an open raises DTR and RTS, which would power a handset).
#include <sys/types.h>

#include <string>
#include <vector>

namespace kr7q {

// Who asks: decides whether a port may be opened.
struct PortUser {
  uid_t uid = 0;                 // effective user id (0: root may open anything)
  std::string name;              // login name, for the "adduser" advice
  std::vector<gid_t> groups;     // the groups this process has now
  std::vector<gid_t> account_groups;  // the groups the account has (after a fresh login)
};

// The user running this process.
PortUser current_user();

struct PortInfo {
  std::string device;       // device node, e.g. "/dev/ttyUSB0"
  std::string by_id;        // its /dev/serial/by-id/... name, or empty
  std::string driver;       // kernel driver, e.g. "ftdi_sio", "serial8250"; empty if unknown
  std::string usb_id;       // "vvvv:pppp" of a USB adapter, else empty
  std::string usb_product;  // the adapter's manufacturer and product texts, may be empty
  std::string usb_serial;   // the adapter's serial number, may be empty
  int latency_timer_ms = -1;  // a USB serial adapter's latency timer (sysfs latency_timer); -1: none shown
  bool may_open = false;    // the user's permissions allow opening it for reading and writing
  std::string access_note;  // when not: why, and what to do
  int holder_pid = 0;       // the process holding it; -1 held by one unknown; 0 none
  std::string holder_command;  // that process's command name
  std::string holder_how;      // "file lock" or "lock file /run/lock/LCK..ttyUSB0"
  std::string stale_lock;      // a lock file whose process no longer runs, or empty
};

// The serial ports under root (empty: "/", the machine itself; a test gives a
// directory with sys/, dev/, proc/ and run/lock/ of its own): every tty in
// sys/class/tty with a hardware device behind it and a node in dev/, except
// the 8250 ports the kernel found no UART for. Sorted by device name, numbers
// in numeric order (ttyS2 before ttyS10). Shown paths are without the root.
// Whether user may open a port: for the user of this process the kernel's
// access check (ACLs included), for another user the mode bits. When
// sys/class/tty cannot be read at all, returns no ports and, if error is
// given, says why in *error (else *error is cleared).
std::vector<PortInfo> list_ports(const std::string& root, const PortUser& user, std::string* error = nullptr);

// One line (no newline) for a port: stable name and device, adapter (with a
// USB adapter's latency timer, and how to lower it when it is above 1 ms),
// access, holder.
std::string describe_port(const PortInfo& port);

// The process that holds a flock or fcntl lock on the file at path, as the lock
// table at locks_file ("/proc/locks") shows: its pid, -1 for a lock of an open
// file description (no pid), 0 when there is none or the table cannot be read.
int lock_holder(const std::string& path, const std::string& locks_file);

}  // namespace kr7q
