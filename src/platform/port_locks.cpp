#include "platform/port_locks.h"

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
#include <iterator>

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

}  // namespace

int uucp_lock_file_pid(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool ascii = bytes.find_first_not_of(" 0123456789\n") == std::string::npos;
  if (!ascii && bytes.size() == 4) {
    int32_t pid = 0;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(&pid));
    return pid > 0 ? pid : 0;
  }
  const long pid = ascii ? std::strtol(bytes.c_str(), nullptr, 10) : 0;
  return pid > 0 && pid <= INT32_MAX ? static_cast<int>(pid) : 0;
}

std::string holder_text(const PortHolder& h) {
  if (h.pid <= 0) return "";
  return " (pid " + std::to_string(h.pid) + (h.command.empty() ? "" : ", " + h.command) + ")";
}

PortHolder kernel_lock_holder(const std::string& path) {
  const int pid = lock_holder(path, "/proc/locks");
  return PortHolder{pid, pid > 0 ? command_of(pid) : ""};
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
    const int pid = uucp_lock_file_pid(file);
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
        const int pid = uucp_lock_file_pid(file);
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
  if (uucp_lock_file_pid(file) == static_cast<int>(::getpid())) ::unlink(file.c_str());
}

}  // namespace kr7q
