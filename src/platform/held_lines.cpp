#include "platform/held_lines.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

namespace kr7q {

namespace {

// -1: a free slot. Set by the thread that opens and closes ports, read by
// signal handlers.
std::atomic<int> g_held[kMaxHeldPorts] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

}  // namespace

bool hold_port_lines(int fd) {
  if (fd < 0) return false;
  for (std::atomic<int>& slot : g_held) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return true;
  }
  return false;
}

void release_port_lines(int fd) {
  if (fd < 0) return;
  for (std::atomic<int>& slot : g_held) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return;
  }
}

int drop_held_port_lines() {
  const int saved = errno;
  int n = 0;
  for (std::atomic<int>& slot : g_held) {
    const int fd = slot.load();
    if (fd < 0) continue;
    int bits = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &bits);
    ++n;
  }
  errno = saved;
  return n;
}

}  // namespace kr7q
