#pragma once
// The serial port that carries the handset link, and the two modem-control
// outputs the adapter turns into power lines: DTR = MAIN SUPPLY, RTS = IGNITION.
//
// Two backends implement it: the real port on POSIX termios (posix_serial.h)
// and the simulated adapter and handset (sim/). The link sees only this.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kr7q {

// Receives one human-readable line for the log: why an open failed, a setting
// the device cannot take, a device that went away.
using SerialNote = std::function<void(const std::string&)>;

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Drive DTR / RTS high (true) or low (false). Each call touches only its own
  // line. Returns false when the device cannot drive the line (the reason has
  // gone to the note callback once).
  virtual bool set_dtr(bool high) = 0;
  virtual bool set_rts(bool high) = 0;

  // Queues one byte for sending. Never blocks for long; bytes are sent in order.
  virtual void write_byte(uint8_t b) = 0;
  // Queues n bytes for sending, in order: the same as write_byte for each. A
  // backend may hand a whole frame to the device in one go.
  virtual void write_bytes(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) write_byte(bytes[i]);
  }
  // Returns once every queued byte is on the wire (tcdrain), so a pause that
  // follows is measured from the end of the frame.
  virtual void drain() = 0;

  // Number of received bytes waiting to be read (0 when none, never negative).
  virtual int bytes_waiting() = 0;
  // Takes the next received byte (0..255), or -1 when none is waiting.
  virtual int read_byte() = 0;

  // Closes the port: DTR and RTS low, device released. Returns 0 or a negative
  // error code. Further calls do nothing and return 0.
  virtual int close() = 0;

  // Once the device has gone away for good (a USB adapter pulled): the few
  // upper-case words the station's message pane shows for it ("ADAPTER GONE");
  // empty while the port works.
  virtual std::string failure_words() const { return {}; }
};

// Opens the handset's port. comno is the COM number (1..4) that the link has
// already range-checked; a backend may map it to a device path of its own.
class SerialDevices {
 public:
  virtual ~SerialDevices() = default;
  // Opens at 57600 baud, 8 data bits, even parity, 1 stop bit, no flow control,
  // DTR and RTS low. Returns nullptr when the port cannot be opened; the reason
  // has been given to note. Warnings about settings the device cannot take also
  // go to note, and the port is still returned.
  virtual std::unique_ptr<SerialPort> open(int comno, const SerialNote& note) = 0;
  // After an open() that returned nullptr: why, in at most 38 characters for
  // the station's message pane ("NO ACCESS: ADD USER TO dialout", "NO SUCH
  // DEVICE", "BUSY: PID 1234 picocom"); empty when the backend gives none.
  virtual std::string failure_words() const { return {}; }
  // True when open() ignores the COM number because the port was named
  // outright (--device PATH); the link then takes whatever number PORT gave.
  virtual bool names_its_device() const { return false; }
  // Whether the device open(comno) would open is there now (a USB adapter
  // plugged in, its /dev/serial/by-id/... name back), looked at without
  // opening it. A backend without devices that come and go says true.
  virtual bool device_present(int comno) const {
    (void)comno;
    return true;
  }
  // The device open(comno) opens, for messages ("/dev/ttyUSB0"); empty when
  // the backend has no such name.
  virtual std::string device_name(int comno) const {
    (void)comno;
    return {};
  }
};

// Drops DTR and RTS on the standard COM ports at start-up, so that whatever port
// an adapter hangs on, the handset is unpowered. note receives a line for each
// port skipped (missing, unusable, held by another program).
class ComLineReset {
 public:
  virtual ~ComLineReset() = default;
  virtual void drop_all(const SerialNote& note) = 0;
};

}  // namespace kr7q
