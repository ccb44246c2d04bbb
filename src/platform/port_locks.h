#pragma once
// Who holds a serial device, and the lock file the station takes on one.
//
// Serial programs keep off each other's ports two ways: a lock on the open
// device (flock or fcntl; the kernel lists them in /proc/locks) and UUCP lock
// files, "LCK..<name>" in /run/lock or /var/lock holding the holder's pid as
// ten ASCII digits and a newline. The station honours both and takes both, so
// a terminal program or another station never drives the handset's supply
// lines while it runs, and it never drives theirs.
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace kr7q {

// A process that holds a device: pid 0 none; -1 held by a lock whose owner
// the kernel does not name. command: its name from /proc, "" when unknown.
struct PortHolder {
  int pid = 0;
  std::string command;
  bool held() const { return pid != 0; }
};

// The pid in a UUCP lock file: ten ASCII digits (the usual form) or, in old
// binary-style files, a 4-byte number. 0 when unreadable or out of range.
int uucp_lock_file_pid(const std::string& file);

// " (pid 1234, minicom)", " (pid 1234)", or "" when the pid is unknown.
std::string holder_text(const PortHolder& h);

// The holder of a flock or fcntl lock on the device at path, as the kernel's
// lock table shows; none when the table cannot be read or the path is missing.
PortHolder kernel_lock_holder(const std::string& path);

class UucpLocks {
 public:
  // dirs: where lock files live, searched in order; the first one that can be
  // written to receives the station's own lock files.
  explicit UucpLocks(std::vector<std::string> dirs = {"/run/lock", "/var/lock"});

  // "LCK..ttyUSB0" for /dev/ttyUSB0 (symbolic links followed, so a
  // /dev/serial/by-id/... name locks the same file); below /dev, a slash
  // becomes an underscore ("LCK..pts_3").
  static std::string lock_name(const std::string& device);

  // The live process other than this one whose lock file names the device;
  // none when there is none. A lock file of a dead process, or one without a
  // pid, is stale: it is removed, with a note.
  PortHolder holder(const std::string& device, const SerialNote& note) const;

  // Takes the device's lock file for this process. Returns its path, or ""
  // when the device is held (*held says by whom) or no directory takes the
  // file (noted; the port is used without a lock file then).
  std::string take(const std::string& device, const SerialNote& note, PortHolder* held) const;

 private:
  std::vector<std::string> dirs_;  // lock directories, duplicates (symlinks) removed
};

// Removes a lock file that take() returned, if it still names this process.
void release_uucp_lock(const std::string& file);

}  // namespace kr7q
