#pragma once
// One station: every module object, wired together at construction. The
// program builds one on the real terminal and serial port; a test builds a fresh
// one on the in-memory screen, scripted keys, the simulated handset and the test
// clock.
#include <functional>
#include <string>

#include "console/cons.h"
#include "handset/session.h"
#include "keypad/zambro_k.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"
#include "record/records.h"
#include "testset/zambro.h"
#include "unit/unit.h"

namespace kr7q {

struct Platform {
  Screen& screen;
  Keyboard& keyboard;
  Clock& clock;
  Speaker& speaker;
  Env& env;
  SerialDevices& serial;
  ComLineReset* line_reset = nullptr;  // none: nothing to reset (tests, simulation)
  std::string drive_root = ".";        // what a DOS drive letter stands for
  Records* records = nullptr;          // session records and frame trace; none: neither
  // What the records' upload has to tell since it was last asked: writes its
  // lines into the log and returns the pane line to show ("" when nothing).
  // None: nothing is uploaded.
  std::function<std::string(LogFile&)> record_notice = nullptr;
};

class Station {
 public:
  explicit Station(Platform& p);

  // The program: start-up, the mode menu loop, shut-down. Returns the exit
  // status. An ExitRequest thrown from anywhere inside (a signal, Ctrl-F9) ends
  // it through the same shut-down, handset off first.
  int run();

  // Why the last run ended other than by the operator (a fatal error, an exit
  // request with a non-zero status); empty otherwise. The program prints it
  // once the terminal is restored.
  std::string exit_reason;

  Platform& platform;
  LogFile log;
  Cons cons;
  Sfa sfa;
  int port232 = 1;
  Session session;  // the handset: power state, identity, every exchange
  Unit unit;
  Zambro zambro;
  ZambroK zambro_k;

 private:
  void menu_loop();
  void shut_down();
};

// Reads PORT as scanf "%d" would: leading blanks, optional sign, digits. No
// number (or PORT unset) gives 1. A number beyond the int range is pinned to
// it (the link then refuses it as it does any port outside 1 to 4).
int parse_port(const Env& env);

}  // namespace kr7q
