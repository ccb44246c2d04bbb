#include "platform/port_list.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <tuple>

#include "platform/excerpt.h"
#include "platform/port_locks.h"

namespace kr7q {

namespace fs = std::filesystem;

namespace {

// The first line of a small file (a sysfs attribute, a lock file), without
// trailing blanks; empty when it cannot be read.
std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool contains(const std::vector<gid_t>& v, gid_t g) { return std::find(v.begin(), v.end(), g) != v.end(); }

std::string group_name(gid_t g) {
  const group* gr = ::getgrgid(g);
  return gr != nullptr ? gr->gr_name : std::to_string(g);
}

std::string user_name(uid_t u) {
  const passwd* pw = ::getpwuid(u);
  return pw != nullptr ? pw->pw_name : std::to_string(u);
}

// "crw-rw----" for a mode.
std::string mode_text(mode_t m) {
  std::string s = S_ISCHR(m) ? "c" : S_ISREG(m) ? "-" : "?";
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) s += (m & (0400 >> i)) ? rwx[i] : '-';
  return s;
}

// ttyS2 before ttyS10: the name without its trailing number, then the number.
bool by_device_name(const PortInfo& a, const PortInfo& b) {
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // Numbers compare by their length first, then digit by digit.
    return std::make_tuple(s.substr(0, i), s.size() - i, s.substr(i));
  };
  return split(a.device) < split(b.device);
}

// The kernel driver of a tty's device: the device's own or, where that is one
// of the serial core's generic drivers ("port", "ctrl" on newer kernels), the
// first one above it.
std::string driver_of(fs::path dev, const fs::path& sys) {
  for (int depth = 0; depth < 4 && dev.string().size() > sys.string().size(); ++depth) {
    std::error_code ec;
    const fs::path link = fs::read_symlink(dev / "driver", ec);
    if (!ec && link.string().find("/serial-base/") == std::string::npos) return link.filename().string();
    dev = dev.parent_path();
  }
  return {};
}

// Vendor and product ids, texts and serial number of the USB device a tty
// hangs on (the nearest directory above it with an idVendor attribute).
void read_usb(fs::path dev, const fs::path& sys, PortInfo* p) {
  for (; dev.string().size() > sys.string().size(); dev = dev.parent_path()) {
    if (!path_exists(dev / "idVendor")) continue;
    p->usb_id = first_line(dev / "idVendor") + ":" + first_line(dev / "idProduct");
    const std::string maker = first_line(dev / "manufacturer"), product = first_line(dev / "product");
    p->usb_product = maker.empty() || product.empty() ? maker + product : maker + " " + product;
    p->usb_serial = first_line(dev / "serial");
    return;
  }
}

// The /dev/serial/by-id/ link that leads to node, the first by name.
std::string by_id_name(const fs::path& root, const fs::path& node) {
  const fs::path dir = root / "dev/serial/by-id";
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code lec;
    const fs::path target = fs::read_symlink(e.path(), lec);
    if (lec) continue;
    // udev writes relative links; an absolute one is read inside root too.
    const fs::path to = target.is_absolute() ? root / target.relative_path() : e.path().parent_path() / target;
    if (to.lexically_normal() == node.lexically_normal()) names.push_back(e.path().filename().string());
  }
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());
  return "/dev/serial/by-id/" + names.front();
}

void check_access(const fs::path& node, const PortUser& u, PortInfo* p) {
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) {
    p->access_note = "no device node " + p->device;
    return;
  }
  const bool group_member = contains(u.groups, st.st_gid);
  const int shift = st.st_uid == u.uid ? 6 : group_member ? 3 : 0;
  // For this process the kernel's own check counts (it knows ACLs too); access
  // checks the permissions without opening the device.
  const bool allowed = u.uid == ::geteuid() ? ::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0
                                            : u.uid == 0 || ((st.st_mode >> shift) & 06) == 06;
  if (allowed) {
    p->may_open = true;
    return;
  }
  const std::string g = group_name(st.st_gid);
  if ((st.st_mode & 060) == 060 && !group_member) {
    p->access_note = contains(u.account_groups, st.st_gid)
                         ? "you are in the group " + g + ", but not yet in this login: log out and in again"
                         : "join the group " + g + " (sudo adduser " + u.name + " " + g +
                               ", then log out and in again)";
    return;
  }
  p->access_note = "its mode " + mode_text(st.st_mode) + " (owner " + user_name(st.st_uid) + ", group " + g +
                   ") lets only " + user_name(st.st_uid) + " open it";
}

void find_holder(const fs::path& root, const fs::path& node, const std::string& name, PortInfo* p) {
  const auto command = [&](int pid) { return first_line(root / "proc" / std::to_string(pid) / "comm"); };
  if (const int pid = lock_holder(node.string(), (root / "proc/locks").string()); pid != 0) {
    p->holder_pid = pid;
    p->holder_command = pid > 0 ? command(pid) : "";
    p->holder_how = "file lock";
    return;
  }
  // /var/lock is /run/lock on current systems; both are read for older ones.
  for (const char* dir : {"run/lock", "var/lock"}) {
    const fs::path lock = root / dir / ("LCK.." + name);
    const LockFileRead read = read_uucp_lock_file(lock.string());
    if (read.state == LockFileRead::State::kNone) continue;
    const int pid = read.pid;
    const std::string shown = "/" + std::string(dir) + "/LCK.." + name;
    if (read.state == LockFileRead::State::kForeign) {
      // A FIFO, a directory, a link or a large file there: nobody's stale
      // lock, but a holder that cannot be named.
      p->holder_pid = -1;
      p->holder_how = "lock file " + shown + " " + read.what + ": its holder is unknown";
    } else if (pid > 0 && path_exists(root / "proc" / std::to_string(pid))) {
      p->holder_pid = pid;
      p->holder_command = command(pid);
      p->holder_how = "lock file " + shown;
    } else {
      p->stale_lock = shown + (pid > 0 ? " of pid " + std::to_string(pid) : "");
    }
    return;
  }
}

}  // namespace

PortUser current_user() {
  PortUser u;
  u.uid = ::geteuid();
  const passwd* pw = ::getpwuid(u.uid);
  u.name = pw != nullptr ? pw->pw_name : std::to_string(u.uid);
  const int n = ::getgroups(0, nullptr);
  u.groups.resize(n > 0 ? n : 0);
  if (n > 0) u.groups.resize(std::max(0, ::getgroups(n, u.groups.data())));
  u.groups.push_back(::getegid());
  if (pw != nullptr) {
    int count = 64;
    u.account_groups.resize(count);
    if (::getgrouplist(pw->pw_name, pw->pw_gid, u.account_groups.data(), &count) < 0) {
      u.account_groups.resize(count);
      ::getgrouplist(pw->pw_name, pw->pw_gid, u.account_groups.data(), &count);
    }
    u.account_groups.resize(count);
  }
  return u;
}

std::vector<PortInfo> list_ports(const std::string& root_dir, const PortUser& user, std::string* error) {
  // Resolved, so that the device paths found through symlinks start with it.
  std::error_code rec;
  fs::path root = fs::weakly_canonical(root_dir.empty() ? fs::path("/") : fs::path(root_dir), rec);
  if (rec) root = root_dir;
  const fs::path sys = root / "sys";
  std::vector<PortInfo> ports;
  std::error_code ec;
  fs::directory_iterator ttys(root / "sys/class/tty", ec);
  if (error != nullptr) error->clear();
  if (ec) {
    if (error != nullptr) *error = "cannot read " + (root / "sys/class/tty").string() + ": " + ec.message();
    return ports;
  }
  for (const auto& e : ttys) {
    const std::string name = e.path().filename().string();
    std::error_code dec;
    // Virtual consoles and pseudo-terminals have no device behind them.
    const fs::path dev = fs::canonical(e.path() / "device", dec);
    if (dec) continue;
    // An 8250 port the kernel found no UART for has type 0 (unknown).
    if (first_line(e.path() / "type") == "0") continue;

    PortInfo p;
    p.device = "/dev/" + name;
    const fs::path node = root / "dev" / name;
    p.driver = driver_of(dev, sys);
    read_usb(dev, sys, &p);
    // USB serial drivers (ftdi_sio and others) show the timer on the port's device.
    const std::string timer = first_line(dev / "latency_timer");
    if (!timer.empty() && timer.size() <= 3 && timer.find_first_not_of("0123456789") == std::string::npos)
      p.latency_timer_ms = std::stoi(timer);
    p.by_id = by_id_name(root, node);
    check_access(node, user, &p);
    find_holder(root, node, name, &p);
    ports.push_back(std::move(p));
  }
  std::sort(ports.begin(), ports.end(), by_device_name);
  return ports;
}

std::string describe_port(const PortInfo& p) {
  // What a device says about itself reaches the terminal only as printable
  // ASCII: an escape sequence or a line end in it could forge a line.
  const auto shown = [](const std::string& text) { return excerpt(text, 200); };
  std::string s = p.by_id.empty() ? shown(p.device) : shown(p.by_id) + " = " + shown(p.device);
  s += "  " + (p.driver.empty() ? std::string("driver unknown") : shown(p.driver));
  if (!p.usb_id.empty()) s += ", USB " + shown(p.usb_id) + (p.usb_product.empty() ? "" : " " + shown(p.usb_product));
  if (!p.usb_serial.empty()) s += ", serial " + shown(p.usb_serial);
  if (p.latency_timer_ms >= 0) {
    const std::string ms = std::to_string(p.latency_timer_ms);
    s += ", latency timer " + ms + " ms";
    // The station asks for low latency at open, but not every driver takes it.
    if (p.latency_timer_ms > 1)
      s += " (holds each reply back up to " + ms + " ms; for 1 ms, as root: echo 1 > /sys/bus/usb-serial/devices/" +
           shown(p.device.substr(p.device.rfind('/') + 1)) + "/latency_timer)";
  }
  s += p.may_open ? "  you may open it" : "  you may not open it: " + p.access_note;
  if (p.holder_pid < 0) {
    s += "  in use by another program (" + shown(p.holder_how) + ")";
  } else if (p.holder_pid > 0) {
    s += "  in use by pid " + std::to_string(p.holder_pid) + " (" +
         (p.holder_command.empty() ? "" : shown(p.holder_command) + ", ") + shown(p.holder_how) + ")";
  } else {
    s += "  no lock held" + (p.stale_lock.empty() ? "" : " (stale lock file " + p.stale_lock + ")");
  }
  return s;
}

int lock_holder(const std::string& path, const std::string& locks_file) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::ifstream locks(locks_file);
  std::string line;
  // Lines read "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"; waiting
  // requests carry "->" after the number and name the same file as a holder.
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string num, kind, mode, access, where;
    int pid = 0;
    if (!(in >> num >> kind)) continue;
    if (kind == "->") continue;
    if (!(in >> mode >> access >> pid >> where)) continue;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3) continue;
    if (maj == major(st.st_dev) && min == minor(st.st_dev) && ino == st.st_ino) return pid > 0 ? pid : -1;
  }
  return 0;
}

}  // namespace kr7q
