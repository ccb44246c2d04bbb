#pragma once
// A small machine for --list-ports: sys/, dev/, proc/ and run/lock/ under a test
// directory, laid out as the kernel and udev lay them out (relative symlinks
// from the tty class to the devices, from the devices to their drivers, from
// /dev/serial/by-id to the nodes).
//
//   ttyS2    serial (pnp), mode 0660           no lock
//   ttyS1    8250 without a UART (type 0)      not listed
//   ttyS10   serial behind serial-base port/ctrl, mode 0600, stale UUCP lock of pid 9999
//   ttyUSB0  ftdi_sio, USB 0403:6001 "Acme USB Serial" A1B2, by-id link, mode 0666,
//            latency timer 16 ms, flock held by pid 4242 (minicom)
//   ttyACM0  cdc_acm, USB 2341:0043 "Bench Board" (no serial), mode 0660,
//            UUCP lock of pid 5151 (cu)
//   tty1     virtual console (no device)   not listed
// The nodes are regular files owned by the test's user and group.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kr7q::testing {

class FakeSysfs {
 public:
  explicit FakeSysfs(std::filesystem::path root) : root_(std::move(root)) {
    serial_tty("ttyS2", "pnp0/00:01", "pnp", "serial", "4");
    serial_tty("ttyS1", "pnp0/00:03", "pnp", "serial", "0");
    // Newer kernels: the tty's device is a serial-base port under a ctrl under the UART.
    serial_tty("ttyS10", "pnp0/00:02/00:02:0/00:02:0.0", "serial-base", "port", "4");
    driver("pnp0/00:02/00:02:0", "serial-base", "ctrl");
    driver("pnp0/00:02", "pnp", "serial");
    usb("pci0000:00/usb1/1-1", "0403", "6001", "Acme", "USB Serial", "A1B2");
    tty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    latency_timer("ttyUSB0", 16);
    usb("pci0000:00/usb2/2-1", "2341", "0043", "", "Bench Board", "");
    tty("ttyACM0", "pci0000:00/usb2/2-1/2-1:1.0", "usb", "cdc_acm");
    std::filesystem::create_directories(root_ / "sys/class/tty/tty1");

    node("ttyS2", 0660);
    node("ttyS10", 0600);
    node("ttyUSB0", 0666);
    node("ttyACM0", 0660);
    std::filesystem::create_directories(root_ / "dev/serial/by-id");
    std::filesystem::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-Acme_USB_Serial_A1B2-if00-port0");

    struct stat st {};
    ::stat((root_ / "dev/ttyUSB0").c_str(), &st);
    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    write("proc/locks", "1: POSIX  ADVISORY  WRITE 77 00:00:1 0 EOF\n"
                        "2: FLOCK  ADVISORY  WRITE 4242 " + std::string(where) + " 0 EOF\n"
                        "2: -> FLOCK  ADVISORY  WRITE 4343 " + std::string(where) + " 0 EOF\n");
    write("proc/4242/comm", "minicom\n");
    write("proc/5151/comm", "cu\n");
    write("run/lock/LCK..ttyACM0", "      5151\n");
    write("run/lock/LCK..ttyS10", "      9999\n");
  }

  const std::filesystem::path& root() const { return root_; }

  // The latency timer of a USB serial tty's device, in milliseconds.
  void latency_timer(const std::string& tty, int ms) {
    write("sys/devices/pci0000:00/usb1/1-1/1-1:1.0/" + tty + "/latency_timer", std::to_string(ms) + "\n");
  }

 private:
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  // sys/devices/<dev>/driver -> sys/bus/<bus>/drivers/<name>
  void driver(const std::string& dev, const std::string& bus, const std::string& name) {
    const std::filesystem::path d = root_ / "sys/devices" / dev;
    std::filesystem::create_directories(d);
    std::filesystem::create_directories(root_ / "sys/bus" / bus / "drivers" / name);
    std::filesystem::create_symlink(
        std::filesystem::relative(root_ / "sys/bus" / bus / "drivers" / name, d), d / "driver");
  }
  void tty(const std::string& name, const std::string& dev, const std::string& bus, const std::string& drv) {
    driver(dev, bus, drv);
    const std::filesystem::path cls = root_ / "sys/class/tty" / name;
    std::filesystem::create_directories(cls);
    std::filesystem::create_symlink(std::filesystem::relative(root_ / "sys/devices" / dev, cls), cls / "device");
  }
  void serial_tty(const std::string& name, const std::string& dev, const std::string& bus,
                  const std::string& drv, const std::string& type) {
    tty(name, dev, bus, drv);
    write("sys/class/tty/" + name + "/type", type + "\n");
  }
  void usb(const std::string& dev, const std::string& vendor, const std::string& product,
           const std::string& maker, const std::string& name, const std::string& serial) {
    const std::string d = "sys/devices/" + dev + "/";
    write(d + "idVendor", vendor + "\n");
    write(d + "idProduct", product + "\n");
    if (!maker.empty()) write(d + "manufacturer", maker + "\n");
    write(d + "product", name + "\n");
    if (!serial.empty()) write(d + "serial", serial + "\n");
  }
  void node(const std::string& name, mode_t mode) {
    write("dev/" + name, "");
    ::chmod((root_ / "dev" / name).c_str(), mode);
  }

  std::filesystem::path root_;
};

}  // namespace kr7q::testing
