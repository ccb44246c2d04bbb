#pragma once
// The command line of kr7q-station.
#include <string>

namespace kr7q {

struct Options {
  bool help = false;
  bool version = false;
  bool list_commands = false;
  std::string device;      // --device PATH: the handset's port whatever PORT says
  bool simulate = false;   // --simulate[=PROFILE]
  std::string profile;     // empty: the simulated handset's defaults
  std::string drive_root = ".";  // --drive-root DIR
  std::string records;     // --records DIR: one session record file per handset
  std::string trace;       // --trace FILE: readable frame trace
  int trace_keep = 5;      // --trace-keep N: older trace files kept (0 to 99)
  std::string bench_id;    // --bench-id NAME: the bench named in the records
  std::string summary;     // --summary DIR: print the sessions recorded in DIR and exit
};

// Reads argv[1..]. Returns false with a one-line message in *error for an
// unknown option, a missing or empty value, or a stray argument.
bool parse_options(int argc, const char* const* argv, Options* out, std::string* error);

// The --help text.
std::string usage_text(const std::string& program);

}  // namespace kr7q
