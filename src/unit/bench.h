#pragma once
// What a service or trim screen works with: the console, the link, the log, the
// powered handset, the clock and the speaker, and the directory a DOS drive
// letter stands for (media record files). The test-set mode hands one Bench to
// each service and trim object it owns.
#include <string>

#include "console/cons.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "unit/unit.h"

namespace kr7q {

struct Bench {
  Cons& cons;                     // screen, keys, windows, prompts
  Sfa& sfa;                       // the open link (send and receive buffers)
  LogFile& log;                   // the ring log
  Unit& unit;                     // power flag, identity header (print_ver)
  Clock& clock;                   // pauses and time-outs
  Speaker& speaker;               // tones
  const std::string& drive_root;  // what "C:\" stands for
};

}  // namespace kr7q
