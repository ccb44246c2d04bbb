#pragma once
// The link's port and power-line driver: the one serial port the adapter
// hangs on, held from its open to its close, its two power lines (DTR = MAIN
// SUPPLY, RTS = IGNITION), its bytes out (drained, so a pause after a frame
// counts from its end) and in, and why it last failed. The line settings, B0
// at the close and low latency are the SerialPort's (platform). It writes
// its own lines into the link's log and the frame trace: the open and close,
// and each line switched (or that could not be).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "record/frame_trace.h"

namespace kr7q {

class PortDriver {
 public:
  // clock: the pauses after an open and a supply switch; log, trace: where
  // the driver's lines go (either may be closed).
  PortDriver(SerialDevices& devices, Clock& clock, LogFile& log, FrameTrace& trace)
      : devices_(devices), clock_(clock), log_(log), trace_(trace) {}
  // Drops DTR and RTS (closes the port) if it was never closed.
  ~PortDriver();
  PortDriver(const PortDriver&) = delete;
  PortDriver& operator=(const PortDriver&) = delete;

  // Opens COM comno (1-based; or the --device port) with the link's line
  // settings (the same for every mode), both lines low, then 250 ms; a port
  // still held is closed first. Logged and traced; note (optional): also told
  // each of the backend's notes (the reason of a failure among them). False,
  // with failure() set, when it cannot be opened (no pause then).
  bool open(int comno, const SerialNote& note = {});
  // Takes a port opened elsewhere (a test's or a fuzzer's line).
  void adopt(std::unique_ptr<SerialPort> port);
  // Closes the port; logs the close in any case, traces it when a port was
  // open. Returns the close's status (below 0: it failed), or 0 when none was
  // open (*was_open false).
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
  // The same, logged and traced: IGNITION (RTS) with no pause; MAIN SUPPLY
  // (DTR), then 500 ms for the supply to settle. A line the port could not
  // drive is said so in both.
  void switch_ignition(bool on);
  void switch_supply(bool on);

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
  // "DTR on", "RTS off" ... in the trace; a line the port could not drive is
  // a failure line.
  void trace_line_switch(const char* line, bool on, bool switched);

  SerialDevices& devices_;
  Clock& clock_;
  LogFile& log_;
  FrameTrace& trace_;
  std::unique_ptr<SerialPort> port_;  // the open port; empty while closed
  int supply_ = 0;
  int ignition_ = 0;
  Failure failure_;
  std::string note_;       // the port's latest note (the reason of a failure)
  bool lost_told_ = false;  // lost() has reported the open port's loss
};

}  // namespace kr7q
