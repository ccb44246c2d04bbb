#pragma once
// What a service or trim screen works with: the console, the handset session
// (every exchange), the log, the Unit (the session on the screen), the clock
// and the speaker, and the directory a DOS drive letter stands for (media
// record files). The test-set mode hands one Bench to
// each service and trim object it owns.
#include <string>

#include "console/cons.h"
#include "handset/session.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "unit/unit.h"

namespace kr7q {

struct Bench {
  Cons& cons;                     // screen, keys, windows, prompts
  Session& session;               // the handset: every exchange, trim writes, the record
  LogFile& log;                   // the ring log
  Unit& unit;                     // power flag, identity header (print_ver)
  Clock& clock;                   // pauses and time-outs
  Speaker& speaker;               // tones
  const std::string& drive_root;  // what "C:\" stands for
};

}  // namespace kr7q
