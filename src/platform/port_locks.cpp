#include "platform/port_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kr7q {

namespace {

namespace fs = std::filesystem;

std::string command_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool pid_alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The pid in a lock file: ASCII digits (the usual form) or, in files of old
// programs, a 4-byte binary int. 0 when there is none.
int lock_file_pid(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char buf[64] = {};
  in.read(buf, sizeof buf - 1);
  const std::streamsize n = in.gcount();
  if (n == 4 && (buf[0] < '0' || buf[0] > '9') && buf[0] != ' ') {
    int pid = 0;
    std::memcpy(&pid, buf, sizeof pid);
    return pid > 0 ? pid : 0;
  }
  const long pid = std::strtol(buf, nullptr, 10);
  return pid > 0 && pid < 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

}  // namespace

std::string holder_text(const PortHolder& h) {
  if (h.pid <= 0) return "";
  return " (pid " + std::to_string(h.pid) + (h.command.empty() ? "" : ", " + h.command) + ")";
}

PortHolder kernel_lock_holder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::ifstream locks("/proc/locks");
  std::string line;
  // Lines read "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"; waiting
  // requests carry "->" after the number and name the same file as a holder.
  // An open-file lock has pid -1.
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string num, kind, mode, access, pid, where;
    if (!(in >> num >> kind)) continue;
    if (kind == "->") continue;
    if (!(in >> mode >> access >> pid >> where)) continue;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3) continue;
    if (maj != major(st.st_dev) || min != minor(st.st_dev) || ino != st.st_ino) continue;
    const int p = std::atoi(pid.c_str());
    if (p > 0) return PortHolder{p, command_of(p)};
    return PortHolder{-1, ""};
  }
  return {};
}

UucpLocks::UucpLocks(std::vector<std::string> dirs) {
  std::vector<std::string> seen;
  for (const std::string& d : dirs) {
    std::error_code ec;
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
  std::string name = real.rfind("/dev/", 0) == 0 ? real.substr(5) : fs::path(real).filename().string();
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

PortHolder UucpLocks::holder(const std::string& device, const SerialNote& note) const {
  const std::string name = lock_name(device);
  for (const std::string& dir : dirs_) {
    const std::string file = dir + "/" + name;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) continue;
    const int pid = lock_file_pid(file);
    if (pid == static_cast<int>(::getpid())) continue;  // this station's own
    if (pid_alive(pid)) return PortHolder{pid, command_of(pid)};
    // Left by a program that died without removing it.
    if (::unlink(file.c_str()) == 0) {
      if (note)
        note("removed the stale lock file " + file +
             (pid > 0 ? " of pid " + std::to_string(pid) + ", which has ended" : " (it names no process)"));
    } else if (note) {
      note("stale lock file " + file + " cannot be removed: " + std::strerror(errno));
    }
  }
  return {};
}

std::string UucpLocks::take(const std::string& device, const SerialNote& note, PortHolder* held) const {
  *held = holder(device, note);
  if (held->held()) return "";
  const std::string name = lock_name(device);
  std::string why;
  for (const std::string& dir : dirs_) {
    const std::string file = dir + "/" + name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) {
        const int pid = lock_file_pid(file);
        if (pid == static_cast<int>(::getpid())) return file;
        // Another program took it just now.
        *held = PortHolder{pid > 0 ? pid : -1, pid > 0 ? command_of(pid) : ""};
        return "";
      }
      if (why.empty()) why = file + ": " + std::strerror(errno);
      continue;
    }
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    if (written) return file;
    if (why.empty()) why = file + ": " + std::strerror(errno);
    ::unlink(file.c_str());
  }
  if (note && !dirs_.empty())
    note("no lock file taken for " + device + " (" + (why.empty() ? "no lock directory" : why) +
         "): other programs that use lock files will not see the port in use");
  return "";
}

void release_uucp_lock(const std::string& file) {
  if (file.empty()) return;
  if (lock_file_pid(file) == static_cast<int>(::getpid())) ::unlink(file.c_str());
}

}  // namespace kr7q
