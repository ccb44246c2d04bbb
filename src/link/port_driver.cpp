// The adapter's port and its power lines.
#include "link/port_driver.h"

namespace kr7q {

PortDriver::~PortDriver() {
  if (port_) port_->close();
}

bool PortDriver::open(int comno, const SerialNote& note) {
  if (port_) close();
  note_.clear();
  lost_told_ = false;
  port_ = devices_.open(comno, [this, note](const std::string& why) {
    note_ = why;
    if (note) note(why);
  });
  if (port_) {
    // Handset unpowered, power key released.
    port_->set_dtr(false);
    port_->set_rts(false);
    return true;
  }
  const std::string words = devices_.failure_words();
  failure_ = {words.empty() ? "PORT CANNOT BE OPENED" : words,
              note_.empty() ? "the serial port cannot be opened" : note_};
  return false;
}

void PortDriver::adopt(std::unique_ptr<SerialPort> port) {
  port_ = std::move(port);
  lost_told_ = false;
}

int PortDriver::close(bool* was_open) {
  if (was_open) *was_open = port_ != nullptr;
  if (!port_) return 0;
  // Forget the port before closing it, so an interrupted close is never
  // attempted twice.
  std::unique_ptr<SerialPort> port = std::move(port_);
  return port->close();
}

bool PortDriver::set_supply(bool on) {
  supply_ = on ? 1 : 0;
  return port_ && port_->set_dtr(on);
}

bool PortDriver::set_ignition(bool on) {
  ignition_ = on ? 1 : 0;
  return port_ && port_->set_rts(on);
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
