#pragma once
// The command line of kr7q-station: GNU-style options (getopt_long: unique
// prefixes of long names, "--name=VALUE" or "--name VALUE", "--" ends the
// options), all described by one table that also writes the --help text.
#include <string>
#include <vector>

#include "record/summary.h"

namespace kr7q {

struct Options {
  bool help = false;           // --help, -h: print the usage and exit
  bool version = false;        // --version, -V: print the version and exit
  bool list_commands = false;  // --list-commands: print the command dictionary and exit
  bool list_ports = false;     // --list-ports: print the machine's serial ports and exit
  std::string device;          // --device PATH, -d PATH: the handset's port whatever PORT says (the first given)
  std::vector<std::string> devices;  // every --device in order: run PLAN gets one slot per adapter (globs allowed)
  int slots = 0;               // --slots N: simulated slots side by side (1 to 16); 0: not given
  bool simulate = false;       // --simulate[=PROFILE]
  std::string profile;         // empty: the simulated handset's defaults (the first --simulate=PROFILE)
  std::vector<std::string> profiles;  // every --simulate=PROFILE in order: one slot each for run PLAN
  std::string drive_root;      // --drive-root DIR; empty: not given (the configuration's, or ".")
  bool json = false;           // --json: identify prints one JSON object
  bool force = false;          // --force: trim-restore writes another handset's backup too
  bool lossy = false;          // --lossy: trim-restore converts a file of the other form even when values lose bits
  bool ignore_checksum = false;  // --ignore-checksum: trim-restore writes a file whose checksum does not match
  bool overwrite = false;      // --overwrite: trim-backup replaces an existing FILE
  bool verbose = false;        // --verbose: a job writes a progress line per trim item even when not on a terminal
  bool quiet = false;          // --quiet: a job writes no progress at all
  std::string records;         // --records DIR: one session record file per handset session
  std::string trace;           // --trace FILE: readable frame trace
  int trace_keep = -1;         // --trace-keep N: older trace files kept (0 to 99); -1: not given
  bool no_records = false;     // --no-records: no session records, whatever else names a directory
  std::string config;          // --config FILE: read instead of the system and user configuration files
  int wait_port_s = 0;         // --wait-port SECONDS: a job waits that long for its port to appear
  std::string bench_id;        // --bench-id NAME: the bench named in the records
  std::string operator_name;   // --operator NAME: the operator named in the records; with --summary, only theirs
  bool summary = false;        // --summary [DIR]: print the sessions recorded and exit
  std::string summary_dir;     // its DIR; empty: the records directory the settings give
  SummaryOptions summary_options;  // --format and the filters (--since, --until, --plan, --bench, --imei, --operator)
  std::vector<std::string> summary_only;  // which of those were given ("--format" ...), for the check
  std::string junit;           // --junit FILE: run writes the run as JUnit XML ({imei}, {time})
  bool loop = false;           // --loop: run tests handset after handset (a line station)
  std::string html;            // --html FILE: report writes its page into FILE ("-": standard output)
  std::string records_db;      // --records-db URL: the records database sessions are uploaded to
  bool dry_run = false;        // --dry-run: upload lists the sessions it would upload
  bool db = false;             // --db: report reads the records database instead of directories
  std::vector<std::string> operands;  // words that are not options, in order
  std::string job;                    // the job the first operand names ("identify", "send" ...); empty: the screen
  std::vector<std::string> job_args;  // the operands after the job's name
};

// The jobs that run without the screen, as the first operand names them, with
// the operands each takes after its name.
struct JobHelp {
  const char* name;     // "identify"
  const char* args;     // "[--json]", for --help and the manual page
  int min_args, max_args;  // operands after the name (max -1: any number)
  const char* help;     // what it does
};
const std::vector<JobHelp>& job_help();

// Reads argv[1..argc-1]. Returns false with a one-line message in *error for an
// unknown or ambiguous option, a missing, empty or unwanted value, options that
// exclude each other, an operand that names no job, a job with the wrong number
// of operands, --json, --force, --lossy, --ignore-checksum, --overwrite,
// --junit, --html or --wait-port without their job, --format without
// --summary, the filters without --summary or report, several --device,
// --slots or several profiles with another job than run, --slots without
// --simulate or beside a different number of profiles, or a path (/dev/...)
// given as the first operand, which gets the advice to name it with
// --device. *out is set only on success.
bool parse_options(int argc, const char* const* argv, Options* out, std::string* error);

// The --help text: what the program is, its options (from the option table),
// the environment and the keys of each mode, Shift and Ctrl functions included.
std::string usage_text(const std::string& program);

// One key of one mode, as the manual and --help list it.
struct KeyHelp {
  const char* mode;    // "Mode menu", "Test-set mode", "Normal and soft-SIM modes"
  const char* keys;    // the keys, e.g. "F4 / Shift-F4"
  const char* action;  // what they do
};

// Every key of every mode, grouped by mode in the order the modes are listed.
const std::vector<KeyHelp>& key_help();

}  // namespace kr7q
