// kr7q-key-echo: a test tool. Takes over the terminal as the station does and
// appends every key word it reads, as four hex digits and a line feed, to the
// file named by its one argument, until Ctrl-C or a signal ends it.
#include <cstdio>

#include "platform/poll_clock.h"
#include "platform/screen.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kr7q-key-echo FILE\n");
    return 2;
  }
  kr7q::PollClock clock;
  clock.install_signal_handlers();
  kr7q::Screen screen;
  kr7q::Terminal terminal;
  std::string why;
  if (!terminal.start(screen, clock, &why)) {
    std::fprintf(stderr, "kr7q-key-echo: %s\n", why.c_str());
    return 2;
  }
  screen.cputs("key echo ready");
  try {
    while (true) {
      while (terminal.key_waiting()) {
        std::FILE* out = std::fopen(argv[1], "a");
        if (out == nullptr) return 1;
        std::fprintf(out, "%04X\n", terminal.read_key());
        std::fclose(out);
      }
      clock.wait_until(clock.now_ms() + 1000);
    }
  } catch (const kr7q::ExitRequest&) {
  }
  return 0;
}
