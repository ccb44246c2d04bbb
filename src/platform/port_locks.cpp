#include "platform/port_locks.h"

#include "platform/file_open.h"
#include "platform/port_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kr7q {

namespace {

namespace fs = std::filesystem;

std::string command_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Signal 0 delivers nothing and just tests for the process; EPERM means it exists under another
// user. The pid > 0 test matters because kill treats 0 and negative values as process groups.
bool pid_alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

LockFileRead read_uucp_lock_file(const std::string& file) {
  LockFileRead r;
  std::string why;
  const int fd = open_named_file(file, FileAccess::kRead, &why);
  if (fd < 0) {
    // A missing file is the one failure that means no lock. Any other leaves the state kForeign,
    // so a port is never taken for free because its lock file could not be read.
    if (errno == ENOENT) return r;
    r.state = LockFileRead::State::kForeign;
    // Dropping "it " leaves a phrase that can follow the file name: "it is a FIFO, not a regular
    // file" becomes "is a FIFO, not a regular file", and the 20-character ending is then swapped
    // for ", not a lock file".
    r.what = why.rfind("it is ", 0) == 0 ? why.substr(3) : "cannot be read (" + why + ")";
    if (r.what.size() >= 20 && r.what.compare(r.what.size() - 20, 20, ", not a regular file") == 0)
      r.what.replace(r.what.size() - 20, 20, ", not a lock file");
    return r;
  }
  // One byte more than a lock file holds tells one that is too long.
  char buf[kMaxLockFileBytes + 1];
  ssize_t n = 0, got = 0;
  while (got < static_cast<ssize_t>(sizeof buf) && (n = ::read(fd, buf + got, sizeof buf - got)) > 0) got += n;
  const int err = errno;
  ::close(fd);
  if (n < 0 || got > kMaxLockFileBytes) {
    r.state = LockFileRead::State::kForeign;
    r.what = n < 0 ? "cannot be read (" + std::string(std::strerror(err)) + ")"
                   : "is longer than " + std::to_string(kMaxLockFileBytes) + " bytes, not a lock file";
    return r;
  }
  const std::string bytes(buf, static_cast<size_t>(got));
  // Text is tested first, so the four bytes "123\n" are pid 123 and not a binary number. An empty
  // file also passes as text and yields pid 0, hence kNoPid.
  const bool ascii = bytes.find_first_not_of(" 0123456789\n") == std::string::npos;
  long pid = 0;
  if (!ascii && bytes.size() == 4) {
    int32_t binary = 0;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(&binary));
    pid = binary;
  } else if (ascii) {
    pid = std::strtol(bytes.c_str(), nullptr, 10);
  }
  // Zero, negative and too large values all count as naming no process, which also keeps the cast
  // to int exact.
  const bool named = pid > 0 && pid <= INT32_MAX;
  r.state = named ? LockFileRead::State::kPid : LockFileRead::State::kNoPid;
  r.pid = named ? static_cast<int>(pid) : 0;
  return r;
}

int uucp_lock_file_pid(const std::string& file) { return read_uucp_lock_file(file).pid; }

std::string holder_text(const PortHolder& h) {
  if (h.pid < 0 && !h.unknown.empty()) return " (" + h.unknown + ": its holder is unknown)";
  if (h.pid <= 0) return "";
  return " (pid " + std::to_string(h.pid) + (h.command.empty() ? "" : ", " + h.command) + ")";
}

PortHolder kernel_lock_holder(const std::string& path) {
  const int pid = lock_holder(path, "/proc/locks");
  return PortHolder{pid, pid > 0 ? command_of(pid) : "", ""};
}

UucpLocks::UucpLocks(std::vector<std::string> dirs) {
  std::vector<std::string> seen;
  for (const std::string& d : dirs) {
    std::error_code ec;
    // Where /var/lock is a symlink to /run/lock, both resolve to one key and the second is
    // dropped. The directory is stored as given, so messages show the caller's spelling.
    const std::string real = fs::weakly_canonical(d, ec).string();
    const std::string key = ec ? d : real;
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == key;
    if (dup) continue;
    seen.push_back(key);
    dirs_.push_back(d);
  }
}

std::string UucpLocks::lock_name(const std::string& device) {
  std::error_code ec;
  std::string real = fs::canonical(device, ec).string();
  if (ec) real = device;
  // /dev/pts/3 gives "pts/3" and then "LCK..pts_3"; a path outside /dev keeps just its last
  // component.
  std::string name = real.rfind("/dev/", 0) == 0 ? real.substr(5) : fs::path(real).filename().string();
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

PortHolder UucpLocks::holder(const std::string& device, const SerialNote& note) const {
  const std::string name = lock_name(device);
  for (const std::string& dir : dirs_) {
    const std::string file = dir + "/" + name;
    const LockFileRead lock = read_uucp_lock_file(file);
    if (lock.state == LockFileRead::State::kNone) continue;
    // Not a lock file anyone could have left by mistake: never removed.
    if (lock.state == LockFileRead::State::kForeign) return PortHolder{-1, "", "lock file " + file + " " + lock.what};
    const int pid = lock.pid;
    if (pid == static_cast<int>(::getpid())) continue;  // this station's own
    if (pid_alive(pid)) return PortHolder{pid, command_of(pid), ""};
    // Left by a program that died without removing it.
    if (::unlink(file.c_str()) == 0) {
      if (note)
        note("removed the stale lock file " + file +
             (pid > 0 ? " of pid " + std::to_string(pid) + ", which has ended" : " (it names no process)"));
    } else if (note) {
      // A stale file that cannot be removed does not count as a holder, so the search goes on to
      // the next directory.
      note("stale lock file " + file + " cannot be removed: " + std::strerror(errno));
    }
  }
  return {};
}

std::string UucpLocks::take(const std::string& device, const SerialNote& note, PortHolder* held) const {
  *held = holder(device, note);
  if (held->held()) return "";
  const std::string name = lock_name(device);
  char text[16];
  const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  std::string why;
  for (const std::string& dir : dirs_) {
    const std::string file = dir + "/" + name;
    // Written whole under a name of its own first: a reader that finds the
    // lock file finds the pid in it, never an empty file it would call stale.
    NewFile lock_file;
    std::string error;
    NewFile::Failure failure = NewFile::Failure::kOther;
    if (lock_file.create(file, /*overwrite=*/false, &error, &failure, "LTMP.") &&
        lock_file.commit(std::string(text, static_cast<size_t>(len)), &error, &failure, 0644))
      return file;
    if (failure != NewFile::Failure::kExists) {
      if (why.empty()) why = file + ": " + error;
      continue;
    }
    const LockFileRead lock = read_uucp_lock_file(file);
    if (lock.pid == static_cast<int>(::getpid())) return file;
    // Another program took it just now, or something else is there.
    if (lock.state == LockFileRead::State::kForeign)
      *held = PortHolder{-1, "", "lock file " + file + " " + lock.what};
    else
      *held = PortHolder{lock.pid > 0 ? lock.pid : -1, lock.pid > 0 ? command_of(lock.pid) : "", ""};
    return "";
  }
  if (note && !dirs_.empty())
    note("no lock file taken for " + device + " (" + (why.empty() ? "no lock directory" : why) +
         "): other programs that use lock files will not see the port in use");
  return "";
}

void release_uucp_lock(const std::string& file) {
  if (file.empty()) return;
  // The pid is read again so that a lock another program has since put under this name stays in
  // place.
  if (uucp_lock_file_pid(file) == static_cast<int>(::getpid())) ::unlink(file.c_str());
}

}  // namespace kr7q
