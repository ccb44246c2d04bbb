// Every termios call of the station.
#include "platform/tty.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kr7q {

bool takes_line_settings(int fd, int* err) {
  termios t{};
  if (::tcgetattr(fd, &t) == 0) return true;
  *err = errno;
  return false;
}

int set_link_line(int fd, bool even_parity) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return errno;
  ::cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | IGNPAR);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARODD | CRTSCTS | PARENB);
  t.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
  if (even_parity) t.c_cflag |= PARENB;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B57600);
  ::cfsetospeed(&t, B57600);
  return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : errno;
}

bool read_link_line(int fd, LineReadBack* out) {
  termios got{};
  if (::tcgetattr(fd, &got) != 0) return false;
  out->speed = ::cfgetospeed(&got) == B57600 && ::cfgetispeed(&got) == B57600;
  out->eight_bits = (got.c_cflag & CSIZE) == CS8;
  out->even_parity = (got.c_cflag & PARENB) && !(got.c_cflag & PARODD);
  out->two_stop_bits = (got.c_cflag & CSTOPB) != 0;
  out->rts_cts = (got.c_cflag & CRTSCTS) != 0;
  out->xon_xoff = (got.c_iflag & (IXON | IXOFF)) != 0;
  out->hupcl = (got.c_cflag & HUPCL) != 0;
  return true;
}

void park_at_b0(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  t.c_cflag |= HUPCL;
  ::cfsetispeed(&t, B0);
  ::cfsetospeed(&t, B0);
  ::tcsetattr(fd, TCSANOW, &t);
}

int drain_line(int fd) { return ::tcdrain(fd) == 0 ? 0 : errno; }

void flush_line(int fd) { ::tcflush(fd, TCIOFLUSH); }

bool TerminalModes::save(int fd) {
  termios t{};
  if (fd < 0 || ::isatty(fd) != 1 || ::tcgetattr(fd, &t) != 0) {
    fd_ = -1;
    return false;
  }
  saved_.resize(sizeof t);
  std::memcpy(saved_.data(), &t, sizeof t);
  fd_ = fd;
  return true;
}

void TerminalModes::keys_mode() const {
  if (fd_ < 0) return;
  termios t{};
  std::memcpy(&t, saved_.data(), sizeof t);
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &t);
}

void TerminalModes::restore() const {
  if (fd_ < 0) return;
  termios t{};
  std::memcpy(&t, saved_.data(), sizeof t);
  ::tcsetattr(fd_, TCSANOW, &t);
}

void TerminalModes::drop_typed() const {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

}  // namespace kr7q
