// --list-ports on a fake machine: which ttys are ports, their stable names,
// adapters, access for a given user, and who holds them.
#include "platform/port_list.h"

#include <grp.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_sysfs.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

std::string name_of_group(gid_t g) {
  const group* gr = ::getgrgid(g);
  return gr != nullptr ? gr->gr_name : std::to_string(g);
}
std::string name_of_user(uid_t u) {
  const passwd* pw = ::getpwuid(u);
  return pw != nullptr ? pw->pw_name : std::to_string(u);
}

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-ports"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> lines(const PortUser& user) {
    std::vector<std::string> out;
    for (const PortInfo& p : list_ports(dir_.string(), user)) out.push_back(describe_port(p));
    return out;
  }

  fs::path dir_;
};

// A user who neither owns the nodes nor is in their group (the nodes belong
// to whoever runs the test).
PortUser stranger(std::vector<gid_t> account_groups = {}) {
  PortUser u;
  u.uid = ::getuid() + 4711;
  u.name = "tech";
  u.account_groups = std::move(account_groups);
  return u;
}

TEST_F(PortListTest, ListsHardwarePortsWithNamesAdaptersAccessAndHolders) {
  testing::FakeSysfs machine(dir_);
  const std::string g = name_of_group(::getgid()), owner = name_of_user(::getuid());
  EXPECT_EQ(lines(stranger()),
            (std::vector<std::string>{
                "/dev/ttyACM0  cdc_acm, USB 2341:0043 Bench Board  you may not open it: join the group " + g +
                    " (sudo adduser tech " + g + ", then log out and in again)  in use by pid 5151 (cu, lock file "
                    "/run/lock/LCK..ttyACM0)",
                "/dev/ttyS2  serial  you may not open it: join the group " + g + " (sudo adduser tech " + g +
                    ", then log out and in again)  no lock held",
                "/dev/ttyS10  serial  you may not open it: its mode -rw------- (owner " + owner + ", group " + g +
                    ") lets only " + owner + " open it  no lock held (stale lock file /run/lock/LCK..ttyS10 of "
                    "pid 9999)",
                "/dev/serial/by-id/usb-Acme_USB_Serial_A1B2-if00-port0 = /dev/ttyUSB0  ftdi_sio, USB 0403:6001 "
                "Acme USB Serial, serial A1B2, latency timer 16 ms (holds each reply back up to 16 ms; for 1 ms, "
                "as root: echo 1 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer)  you may open it  in use by "
                "pid 4242 (minicom, file lock)",
            }));
}

// A USB adapter's latency timer is shown; above 1 ms with the way to lower it.
TEST_F(PortListTest, LatencyTimerOfAUsbAdapterIsShownWithAHintAboveOneMs) {
  testing::FakeSysfs machine(dir_);
  const struct {
    const char* timer;  // the file's text
    std::string shown;  // what follows the serial number on the ttyUSB0 line
  } cases[] = {
      {"1\n", ", latency timer 1 ms  you"},
      {"0\n", ", latency timer 0 ms  you"},
      {"2\n", ", latency timer 2 ms (holds each reply back up to 2 ms; for 1 ms, as root: echo 1 > "
              "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer)  you"},
      {"", "  you"},      // no number: nothing said about it
      {"fast\n", "  you"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timer);
    std::ofstream(dir_ / "sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer") << c.timer;
    const std::vector<std::string> got = lines(stranger());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got.back().find("serial A1B2" + c.shown), std::string::npos) << got.back();
    // Only the USB serial adapter has one.
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].find("latency"), std::string::npos) << got[i];
  }
}

TEST_F(PortListTest, AccessFollowsTheUsersGroups) {
  testing::FakeSysfs machine(dir_);
  struct Case {
    const char* what;
    PortUser user;
    const char* device;
    bool may_open;
    std::string note;
  };
  PortUser member = stranger();
  member.groups = {::getgid()};
  PortUser root;
  const Case cases[] = {
      {"in the group now", member, "/dev/ttyS2", true, ""},
      {"joined, not yet logged in again", stranger({::getgid()}), "/dev/ttyS2", false,
       "you are in the group " + name_of_group(::getgid()) + ", but not yet in this login: log out and in again"},
      {"group does not help with 0600", member, "/dev/ttyS10", false,
       "its mode -rw------- (owner " + name_of_user(::getuid()) + ", group " + name_of_group(::getgid()) +
           ") lets only " + name_of_user(::getuid()) + " open it"},
      {"root opens anything", root, "/dev/ttyS10", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool found = false;
    for (const PortInfo& p : list_ports(dir_.string(), c.user)) {
      if (p.device != c.device) continue;
      found = true;
      EXPECT_EQ(p.may_open, c.may_open);
      EXPECT_EQ(p.access_note, c.note);
    }
    EXPECT_TRUE(found);
  }
}

// UUCP lock files come in two forms: the pid in ASCII, or as 4 binary bytes.
// A pid that does not run (or cannot be read) is a stale lock: the port is free.
TEST_F(PortListTest, UucpLockFilesInBothFormsAndStaleOnes) {
  testing::FakeSysfs machine(dir_);
  const int32_t pid = 5151;
  const struct {
    std::string content;
    int holder;
    std::string stale;
  } cases[] = {
      {"      5151\n", 5151, ""},
      {"5151", 5151, ""},
      {std::string(reinterpret_cast<const char*>(&pid), 4), 5151, ""},
      {"      9999\n", 0, "/run/lock/LCK..ttyACM0 of pid 9999"},
      {"99999999999999999999\n", 0, "/run/lock/LCK..ttyACM0"},
      {"not a pid\n", 0, "/run/lock/LCK..ttyACM0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(dir_ / "run/lock/LCK..ttyACM0", std::ios::binary | std::ios::trunc) << c.content;
    const std::vector<PortInfo> ports = list_ports(dir_.string(), stranger());
    ASSERT_EQ(ports.front().device, "/dev/ttyACM0");
    EXPECT_EQ(ports.front().holder_pid, c.holder);
    EXPECT_EQ(ports.front().stale_lock, c.stale);
  }
}

// Whatever sits at a lock file's name in the world-writable lock directory
// is read without blocking and without following it, and at most a lock
// file's size of it: a FIFO, a directory, a link to /dev/zero or a huge file
// is a holder that cannot be named, never a hang, a crash or a stale lock.
TEST_F(PortListTest, AnythingButALockFileIsAHolderUnknown) {
  testing::FakeSysfs machine(dir_);
  const fs::path lock = dir_ / "run/lock/LCK..ttyACM0";
  const struct {
    const char* name;
    std::function<void()> put;
    std::string how;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, "is a FIFO, not a lock file"},
      {"directory", [&] { fs::create_directory(lock); }, "is a directory, not a lock file"},
      {"link", [&] { fs::create_symlink("/dev/zero", lock); }, "is a symbolic link, not a lock file"},
      {"large", [&] { std::ofstream(lock) << std::string(1 << 20, '7'); }, "is longer than 64 bytes, not a lock file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lock);
    c.put();
    const std::vector<PortInfo> ports = list_ports(dir_.string(), stranger());
    ASSERT_EQ(ports.front().device, "/dev/ttyACM0");
    EXPECT_EQ(ports.front().holder_pid, -1);
    EXPECT_EQ(ports.front().stale_lock, "");
    const std::string line = describe_port(ports.front());
    EXPECT_NE(line.find("in use by another program (lock file /run/lock/LCK..ttyACM0 " + c.how +
                        ": its holder is unknown)"),
              std::string::npos)
        << line;
  }
}

// A USB device names itself: its texts reach the terminal with every byte
// outside printable ASCII as \xNN, so no escape sequence or carriage return in
// them can move the cursor or forge a line.
TEST_F(PortListTest, WhatADeviceSaysOfItselfIsShownEscaped) {
  testing::FakeSysfs machine(dir_);
  const fs::path usb = dir_ / "sys/devices/pci0000:00/usb1/1-1";
  std::ofstream(usb / "manufacturer", std::ios::trunc) << "Acme\x1b[2J\rEvil\n";
  std::ofstream(usb / "product", std::ios::trunc) << "Serial\x07\xff\n";
  std::ofstream(usb / "serial", std::ios::trunc) << "A1\x1b]0;title\x07\n";
  const std::vector<PortInfo> ports = list_ports(dir_.string(), stranger());
  const auto usb0 = std::find_if(ports.begin(), ports.end(), [](const PortInfo& p) { return p.device == "/dev/ttyUSB0"; });
  ASSERT_NE(usb0, ports.end());
  const std::string line = describe_port(*usb0);
  EXPECT_NE(line.find(", USB 0403:6001 Acme\\x1B[2J\\x0DEvil Serial\\x07\\xFF, serial A1\\x1B]0;title\\x07,"),
            std::string::npos)
      << line;
  for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(c);
}

// No ports is an answer; no sysfs to read is an error that says so.
TEST_F(PortListTest, AMachineWithoutPortsListsNoneAndNoSysfsIsAnError) {
  std::string error;
  EXPECT_TRUE(list_ports(dir_.string(), stranger(), &error).empty());
  EXPECT_NE(error.find("cannot read " + (dir_ / "sys/class/tty").string()), std::string::npos) << error;
  fs::create_directories(dir_ / "sys/class/tty/tty0");
  fs::create_directories(dir_ / "sys/class/tty/ptmx");
  EXPECT_TRUE(list_ports(dir_.string(), stranger(), &error).empty());
  EXPECT_EQ(error, "");
}

TEST_F(PortListTest, LockHolderReadsTheKernelsLockTable) {
  testing::FakeSysfs machine(dir_);
  const std::string locks = (dir_ / "proc/locks").string();
  EXPECT_EQ(lock_holder((dir_ / "dev/ttyUSB0").string(), locks), 4242);
  EXPECT_EQ(lock_holder((dir_ / "dev/ttyS0").string(), locks), 0);
  EXPECT_EQ(lock_holder((dir_ / "dev/absent").string(), locks), 0);
  EXPECT_EQ(lock_holder((dir_ / "dev/ttyUSB0").string(), (dir_ / "no-such-table").string()), 0);
}

}  // namespace
}  // namespace kr7q
