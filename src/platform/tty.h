#pragma once
// The one place the station speaks termios: the serial line's settings (the
// link's 57600 baud 8E1, raw; speed B0 at the close; drain and flush) and
// the terminal's key mode (key by key, no echo) for the jobs that read F9
// from a terminal. No header of the station includes termios.
#include <string>
#include <vector>

namespace kr7q {

// --- The serial line

// Whether fd takes line settings at all (a tty). False with *err (errno).
bool takes_line_settings(int fd, int* err);
// Sets the link's line: raw, 57600 baud, 8 data bits, even parity (or none:
// even_parity false), 1 stop bit, no flow control, receiver on, HUPCL, reads
// that never block. Returns 0, or the errno of the refusal.
int set_link_line(int fd, bool even_parity);
// What the device kept of those settings, read back.
struct LineReadBack {
  bool speed = false;        // 57600 baud both ways
  bool eight_bits = false;
  bool even_parity = false;  // parity on and even
  bool two_stop_bits = false;
  bool rts_cts = false;      // hardware flow control left on
  bool xon_xoff = false;     // software flow control left on
  bool hupcl = false;
};
// False when they cannot be read back.
bool read_link_line(int fd, LineReadBack* out);
// Leaves the port at speed B0 (and HUPCL) as it is closed: the kernel keeps
// a port's settings between opens and raises DTR and RTS on every open
// unless the speed is B0.
void park_at_b0(int fd);
// Waits until the bytes written are on the wire. Returns 0 or errno.
int drain_line(int fd);
// Drops the bytes not yet sent and not yet read.
void flush_line(int fd);

// --- The terminal

// The terminal's modes as they were at save(), and the key mode.
class TerminalModes {
 public:
  // Saves fd's modes. False (nothing saved, the other calls do nothing) when
  // fd is no terminal.
  bool save(int fd);
  bool saved() const { return fd_ >= 0; }
  // Key by key (a read returns each byte) without echo or line editing;
  // Ctrl-C and Ctrl-\ stay signals.
  void keys_mode() const;
  // The modes as they were saved.
  void restore() const;
  // Drops what was typed and not yet read.
  void drop_typed() const;

 private:
  int fd_ = -1;
  std::vector<unsigned char> saved_;  // the termios saved, as bytes
};

}  // namespace kr7q
