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

// A process that holds a device: pid 0 none; -1 held by someone unknown (a
// lock whose owner the kernel does not name, or a lock file that is not one
// of the known forms). command: its name from /proc, "" when unknown.
// unknown: for pid -1 of a lock file, what is at its name, as a phrase
// ("lock file /run/lock/LCK..ttyS0 is a FIFO, not a lock file"); else "".
struct PortHolder {
  int pid = 0;
  std::string command;
  std::string unknown;
  bool held() const { return pid != 0; }
};

// What a UUCP lock file holds. Read with open_named_file (so never a FIFO,
// a device, a directory or a link, never blocking) and at most
// kMaxLockFileBytes of it.
struct LockFileRead {
  enum class State {
    kNone,     // no file of that name
    kPid,      // a regular file naming pid
    kNoPid,    // a regular lock-file-sized file naming no process (stale)
    kForeign,  // anything else: a lock held by someone unknown
  };
  State state = State::kNone;
  int pid = 0;       // kPid: the process named
  std::string what;  // kForeign: what it is, as "is a FIFO, not a lock file"
};
inline constexpr long kMaxLockFileBytes = 64;  // a lock file's pid and blanks fit many times over

// Reads file as a UUCP lock file: the pid as ASCII digits (usually ten, then
// a newline) or, in old binary-style files, a 4-byte number.
LockFileRead read_uucp_lock_file(const std::string& file);

// The pid in a UUCP lock file; 0 when there is none (see read_uucp_lock_file).
int uucp_lock_file_pid(const std::string& file);

// " (pid 1234, minicom)", " (pid 1234)", " (lock file ... is a FIFO, not a
// lock file: its holder is unknown)", or "" when nothing names the holder.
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
  // none when there is none; pid -1 (with PortHolder::unknown) when something
  // other than a lock file of a known form is at the name. A lock file of a
  // dead process, or one without a pid, is stale: it is removed, with a note.
  PortHolder holder(const std::string& device, const SerialNote& note) const;

  // Takes the device's lock file for this process: written whole under a
  // temporary name and linked into place, so no reader ever finds it empty.
  // Returns its path, or "" when the device is held (*held says by whom) or
  // no directory takes the file (noted; the port is used without a lock file
  // then).
  std::string take(const std::string& device, const SerialNote& note, PortHolder* held) const;

 private:
  std::vector<std::string> dirs_;  // lock directories, duplicates (symlinks) removed
};

// Removes a lock file that take() returned, if it still names this process.
void release_uucp_lock(const std::string& file);

}  // namespace kr7q
