// The adapter's port and its power lines.
#include "link/port_driver.h"

#include "link/link_log.h"

namespace kr7q {

PortDriver::~PortDriver() {
  if (port_) port_->close();
}

bool PortDriver::open(int comno, const SerialNote& note) {
  // A port still held (a power-up whose failure left it open, or an open that
  // was interrupted) is released first: the device is taken exclusively, so a
  // second open of it would be refused.
  if (port_) close();
  note_.clear();
  lost_told_ = false;
  port_ = devices_.open(comno, [this, note](const std::string& why) {
    note_ = why;
    log_text(log_, why.c_str());
    trace_.note('!', "PORT " + why);
    if (note) note(why);
  });
  log_text(log_, "SFA:RS-232C OPEN FAST");
  if (!port_) {
    const std::string words = devices_.failure_words();
    failure_ = {words.empty() ? "PORT CANNOT BE OPENED" : words,
                note_.empty() ? "the serial port cannot be opened" : note_};
    log_text(log_, "SFA:RS-232C OPEN FAIL");
    trace_.note('!', "PORT open failed");
    return false;
  }
  // Handset unpowered, power key released.
  port_->set_dtr(false);
  port_->set_rts(false);
  trace_.note('=', "PORT open");
  clock_.delay(250);
  return true;
}

void PortDriver::adopt(std::unique_ptr<SerialPort> port) {
  port_ = std::move(port);
  lost_told_ = false;
}

int PortDriver::close(bool* was_open) {
  log_text(log_, "SFA:RS-232C CLOSE");
  if (was_open) *was_open = port_ != nullptr;
  if (!port_) return 0;
  // Forget the port before closing it, so an interrupted close is never
  // attempted twice.
  std::unique_ptr<SerialPort> port = std::move(port_);
  const int status = port->close();
  if (status < 0) {
    log_format(log_, "SFA:RS232C CLOSE ERROR : staus= %d", status);
    trace_.note('!', "PORT close failed: status " + std::to_string(status));
  } else {
    trace_.note('=', "PORT closed");
  }
  return status;
}

bool PortDriver::set_supply(bool on) {
  supply_ = on ? 1 : 0;
  return port_ && port_->set_dtr(on);
}

bool PortDriver::set_ignition(bool on) {
  ignition_ = on ? 1 : 0;
  return port_ && port_->set_rts(on);
}

void PortDriver::switch_ignition(bool on) {
  log_text(log_, on ? "SFA:IGNITION ON    (RTS=HIGH)" : "SFA:IGNITION OFF   (RTS=LOW)");
  const bool switched = set_ignition(on);
  if (!switched) log_text(log_, "SFA:IGNITION NOT SWITCHED : THE PORT CANNOT DRIVE RTS");
  trace_line_switch("RTS", on, switched);
}

void PortDriver::switch_supply(bool on) {
  const bool switched = set_supply(on);
  trace_line_switch("DTR", on, switched);
  clock_.delay(500);  // the supply settles
  log_text(log_, on ? "SFA:MAIN SUPPLY ON  (DTR=HIGH)" : "SFA:MAIN SUPPLY OFF (DTR=LOW)");
  // A device without modem lines (or one that went away) switched nothing:
  // the trace must not suggest the handset's supply changed.
  if (!switched) log_text(log_, "SFA:MAIN SUPPLY NOT SWITCHED : THE PORT CANNOT DRIVE DTR");
}

void PortDriver::trace_line_switch(const char* line, bool on, bool switched) {
  if (!trace_.is_open()) return;
  const std::string what = std::string(line) + (on ? " on" : " off");
  if (switched) {
    trace_.note('=', what);
  } else {
    trace_.note('!', what + " NOT SWITCHED: the port cannot drive " + line);
  }
}

void PortDriver::write_frame(const uint8_t* frame, size_t len) {
  if (!port_ || len == 0) return;
  port_->write_bytes(frame, len);
  port_->drain();
}

bool PortDriver::lost() {
  if (!port_ || lost_told_) return false;
  const std::string words = port_->failure_words();
  if (words.empty()) return false;
  lost_told_ = true;
  failure_ = {words, note_.empty() ? "the serial device went away" : note_};
  return true;
}

}  // namespace kr7q
