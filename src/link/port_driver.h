#pragma once
// The link's port and power-line driver: the one serial port the adapter
// hangs on, held from its open to its close, its two power lines (DTR = MAIN
// SUPPLY, RTS = IGNITION), its bytes out (drained, so a pause after a frame
// counts from its end) and in, and why it last failed. The line settings, B0
// at the close and low latency are the SerialPort's (platform). No log and
// no trace: the link above says what happened.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace kr7q {

class PortDriver {
 public:
  explicit PortDriver(SerialDevices& devices) : devices_(devices) {}
  // Drops DTR and RTS (closes the port) if it was never closed.
  ~PortDriver();
  PortDriver(const PortDriver&) = delete;
  PortDriver& operator=(const PortDriver&) = delete;

  // Opens COM comno (1-based; or the --device port), both lines low; a port
  // still held is closed first. note: told each of the backend's notes (the
  // reason of a failure among them). False, with failure() set, when it
  // cannot be opened.
  bool open(int comno, const SerialNote& note);
  // Takes a port opened elsewhere (a test's or a fuzzer's line).
  void adopt(std::unique_ptr<SerialPort> port);
  // Closes the port. Returns the close's status (below 0: it failed), or 0
  // when none was open (*was_open false).
  int close(bool* was_open = nullptr);
  bool is_open() const { return port_ != nullptr; }
  // The open port (is_open() first).
  SerialPort& serial() { return *port_; }

  // The lines: true when the port drove it (false: no port, or one that
  // cannot). The value given is kept either way.
  bool set_supply(bool on);
  bool set_ignition(bool on);
  int supply() const { return supply_; }      // last value given: 1 on, 0 off
  int ignition() const { return ignition_; }  // last value given: 1 on, 0 off
  // Only the supply's value kept, nothing switched (the link not yet on).
  void keep_supply(bool on) { supply_ = on ? 1 : 0; }

  // Bytes out: queued (one), or written and held until on the wire (a frame).
  void write_byte(uint8_t b) {
    if (port_) port_->write_byte(b);
  }
  void write_frame(const uint8_t* frame, size_t len);
  // Bytes waiting to be read; 0 when no port is open.
  // (Inline: the receiver asks for every byte.)
  int bytes_waiting() { return port_ ? port_->bytes_waiting() : 0; }
  // The next byte (0 to 255), or -1 when none or no port.
  int read_byte() { return port_ ? port_->read_byte() : -1; }

  // Why the port last failed: at open, or gone while open. words for the
  // pane (at most 38 characters), line for the log; both empty while
  // nothing has failed.
  struct Failure {
    std::string words;
    std::string line;
  };
  const Failure& failure() const { return failure_; }
  void set_failure(Failure f) { failure_ = std::move(f); }
  // True once, on the first call after the open port's device went away
  // (failure() then says so); false while it works or when no port is open.
  bool lost();
  // Whether the open port's device went away under it.
  bool gone() const { return port_ && !port_->failure_words().empty(); }
  // Whether the device of COM comno is there now, without opening it; and
  // whether the backend names its device itself (--device).
  bool device_present(int comno) const { return devices_.device_present(comno); }
  bool names_its_device() const { return devices_.names_its_device(); }

 private:
  SerialDevices& devices_;
  std::unique_ptr<SerialPort> port_;  // the open port; empty while closed
  int supply_ = 0;
  int ignition_ = 0;
  Failure failure_;
  std::string note_;       // the port's latest note (the reason of a failure)
  bool lost_told_ = false;  // lost() has reported the open port's loss
};

}  // namespace kr7q
