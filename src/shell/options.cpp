#include "shell/options.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "shell/config.h"
#include "version.h"

namespace kr7q {

namespace {

// One option of the command line. The table below is the only list of them:
// parsing and the --help text are both made from it.
struct OptionSpec {
  const char* name;   // long name, without the leading "--"
  char short_name;    // its one-letter form, or 0 when it has none
  // Handed to getopt_long as it stands. In the short list only required_argument adds a ':', so a
  // value marked optional_argument is taken from the long form alone.
  int has_arg;        // no_argument, required_argument or optional_argument
  // For an optional value the text carries its own "[=...]", because usage_text puts no space
  // between the name and it. For a required value usage_text adds the space.
  const char* arg;    // the value's name in --help ("PATH"), or "" when it takes none
  const char* help;   // what it does, one paragraph (wrapped for --help)
  // Stores the option into *o; value is null when none was given. Returns false
  // with a one-line message in *error when the value is unusable.
  bool (*apply)(Options* o, const char* value, std::string* error);
};

// A required value must not be empty ("--device=" or "--device ''").
bool take_value(const char* name, const char* value, std::string* into, std::string* error) {
  // getopt_long accepts "--device=" and passes an empty string, so emptiness has to be caught
  // here. A failure leaves *into as it was.
  if (value == nullptr || *value == '\0') {
    *error = "option '--" + std::string(name) + "' needs a value";
    return false;
  }
  *into = value;
  return true;
}

// A --summary filter's text (not empty).
bool filter_text(Options* o, const char* name, const char* value, std::optional<std::string>* into,
                 std::string* error) {
  std::string v;
  if (!take_value(name, value, &v, error)) return false;
  o->summary_only.push_back(std::string("--") + name);
  *into = std::move(v);
  return true;
}

// --since or --until: a local day or a time with its zone.
bool filter_time(Options* o, const char* name, const char* value, std::optional<int64_t>* into,
                 std::string* error) {
  std::string v, why;
  if (!take_value(name, value, &v, error)) return false;
  o->summary_only.push_back(std::string("--") + name);
  int64_t ms = 0;
  if (!parse_filter_time(v, std::string_view(name) == "until", &ms, &why)) {
    *error = "option '--" + std::string(name) + "': " + why;
    return false;
  }
  *into = ms;
  return true;
}

const OptionSpec kOptions[] = {
    {"device", 'd', required_argument, "PATH",
     "use PATH as the adapter's serial port whatever PORT "
     "says (USB adapters, /dev/serial/by-id/... names); run: given again, one slot per adapter, "
     "side by side (a quoted shell glob such as '/dev/serial/by-id/*' names them all)",
     [](Options* o, const char* v, std::string* e) {
       std::string d;
       if (!take_value("device", v, &d, e)) return false;
       if (o->device.empty()) o->device = d;
       o->devices.push_back(std::move(d));
       return true;
     }},
    {"simulate", 0, optional_argument, "[=PROFILE]",
     "run against the built-in simulated adapter and handset "
     "instead of a serial port; PROFILE is a file of "
     "\"key = value\" lines that shapes it",
     [](Options* o, const char* v, std::string* e) {
       o->simulate = true;
       if (v == nullptr) return true;
       if (*v == '\0') {
         *e = "option '--simulate=' needs a profile file (or use --simulate alone)";
         return false;
       }
       if (o->profile.empty()) o->profile = v;
       o->profiles.push_back(v);
       return true;
     }},
    {"slots", 0, required_argument, "N",
     "run with --simulate: N simulated handsets side by side (1 to 16), their IMEIs counting up from the "
     "profile's",
     [](Options* o, const char* v, std::string* e) {
       std::string n;
       if (!take_value("slots", v, &n, e)) return false;
       if (n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < 1 ||
           std::stoi(n) > 16) {
         *e = "option '--slots' needs a number of slots from 1 to 16, not '" + n + "'";
         return false;
       }
       o->slots = std::stoi(n);
       return true;
     }},
    {"drive-root", 0, required_argument, "DIR",
     "the directory a DOS drive letter (C:) stands for in "
     "LOG and media file paths (default: current directory); "
     "media record files are read from DIR/GSM/MEDIA/NAME.DST",
     [](Options* o, const char* v, std::string* e) {
       return take_value("drive-root", v, &o->drive_root, e);
     }},
    {"records", 0, required_argument, "DIR",
     "keep one JSON Lines record per handset session in DIR, "
     "which must exist (also KR7Q_RECORDS=DIR; default: "
     "$XDG_STATE_HOME/kr7q-station/records, created when missing)",
     [](Options* o, const char* v, std::string* e) { return take_value("records", v, &o->records, e); }},
    {"no-records", 0, no_argument, "", "keep no session records",
     [](Options* o, const char*, std::string*) { return o->no_records = true; }},
    {"config", 0, required_argument, "FILE",
     "read the settings from FILE instead of /etc/kr7q-station.conf "
     "and $XDG_CONFIG_HOME/kr7q-station/config",
     [](Options* o, const char* v, std::string* e) { return take_value("config", v, &o->config, e); }},
    {"bench-id", 0, required_argument, "NAME", "the bench named in the records (default: the host name)",
     [](Options* o, const char* v, std::string* e) { return take_value("bench-id", v, &o->bench_id, e); }},
    {"operator", 0, required_argument, "NAME",
     "the operator named in the records (also KR7Q_OPERATOR=NAME; default: none); with --summary or "
     "report, only the sessions of the operator NAME (the command line's only)",
     [](Options* o, const char* v, std::string* e) { return take_value("operator", v, &o->operator_name, e); }},
    {"trace", 0, required_argument, "FILE",
     "a readable, time-stamped trace of every frame in FILE "
     "(also KR7Q_TRACE=FILE), rotated at 10 MB",
     [](Options* o, const char* v, std::string* e) { return take_value("trace", v, &o->trace, e); }},
    {"trace-keep", 0, required_argument, "N", "older trace files kept, FILE.1 to FILE.N (0 to 99, default 5)",
     [](Options* o, const char* v, std::string* e) {
       std::string n;
       if (!take_value("trace-keep", v, &n, e)) return false;
       if (n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos) {
         *e = "option '--trace-keep' needs a number of files from 0 to 99, not '" + n + "'";
         return false;
       }
       o->trace_keep = std::stoi(n);
       return true;
     }},
    {"wait-port", 0, required_argument, "SECONDS",
     "jobs: wait up to SECONDS (1 to 3600) for the adapter's port to appear before the power-up",
     [](Options* o, const char* v, std::string* e) {
       std::string n;
       if (!take_value("wait-port", v, &n, e)) return false;
       if (n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < 1 ||
           std::stoi(n) > 3600) {
         *e = "option '--wait-port' needs a number of seconds from 1 to 3600, not '" + n + "'";
         return false;
       }
       o->wait_port_s = std::stoi(n);
       return true;
     }},
    {"records-db", 0, required_argument, "URL",
     "upload each session's record to the PostgreSQL database URL names (a libpq connection string or a "
     "postgresql:// URI, without a password: that comes from the password file) when the session ends",
     [](Options* o, const char* v, std::string* e) { return take_value("records-db", v, &o->records_db, e); }},
    {"dry-run", 0, no_argument, "", "upload: list the sessions it would upload, upload nothing",
     [](Options* o, const char*, std::string*) { return o->dry_run = true; }},
    {"db", 0, no_argument, "", "report: read the sessions from the records database (records-db) instead of directories",
     [](Options* o, const char*, std::string*) { return o->db = true; }},
    {"summary", 0, optional_argument, "[DIR]",
     "print one line per session recorded in DIR (default: the records directory), then the totals of the "
     "plan runs among them (runs, units, first-pass and final yield, retests, the steps that fail most), "
     "and exit",
     [](Options* o, const char* v, std::string* e) {
       o->summary = true;
       return v == nullptr || take_value("summary", v, &o->summary_dir, e);
     }},
    {"format", 0, required_argument, "FORM",
     "--summary: text (the default), csv (a header row, then rows of kind session and total) or json (one "
     "object a line, with the same kind)",
     [](Options* o, const char* v, std::string* e) {
       const std::pair<const char*, SummaryFormat> forms[] = {
           {"text", SummaryFormat::kText}, {"csv", SummaryFormat::kCsv}, {"json", SummaryFormat::kJson}};
       for (const auto& [word, form] : forms) {
         if (v != nullptr && std::string_view(v) == word) {
           o->summary_options.format = form;
           o->summary_only.push_back("--format");
           return true;
         }
       }
       *e = "option '--format' needs text, csv or json, not '" + std::string(v ? v : "") + "'";
       return false;
     }},
    {"since", 0, required_argument, "TIME",
     "--summary, report: only sessions started at TIME or later: a local day (2026-12-23) or a time with its zone "
     "(2026-12-23T14:00Z, 2026-12-23T15:00+01:00)",
     [](Options* o, const char* v, std::string* e) { return filter_time(o, "since", v, &o->summary_options.filter.since_ms, e); }},
    {"until", 0, required_argument, "TIME", "--summary, report: only sessions started at TIME or earlier (a day: to its end)",
     [](Options* o, const char* v, std::string* e) { return filter_time(o, "until", v, &o->summary_options.filter.until_ms, e); }},
    {"plan", 0, required_argument, "NAME", "--summary, report: only the runs of the test plan named NAME",
     [](Options* o, const char* v, std::string* e) { return filter_text(o, "plan", v, &o->summary_options.filter.plan, e); }},
    {"bench", 0, required_argument, "ID", "--summary, report: only the sessions of the bench ID (see --bench-id)",
     [](Options* o, const char* v, std::string* e) { return filter_text(o, "bench", v, &o->summary_options.filter.bench, e); }},
    {"imei", 0, required_argument, "IMEI", "--summary, report: only the sessions of the handset IMEI (the report adds its every visit)",
     [](Options* o, const char* v, std::string* e) { return filter_text(o, "imei", v, &o->summary_options.filter.imei, e); }},
    {"junit", 0, required_argument, "FILE",
     "run: also write the run as JUnit XML into FILE, as CI servers and test dashboards read it ({imei} and "
     "{time} in FILE become the handset's IMEI and the UTC time; written whole, replacing FILE)",
     [](Options* o, const char* v, std::string* e) { return take_value("junit", v, &o->junit, e); }},
    {"html", 0, required_argument, "FILE",
     "report: write the report as one self-contained HTML page into FILE (- for standard output)",
     [](Options* o, const char* v, std::string* e) { return take_value("html", v, &o->html, e); }},
    {"list-ports", 0, no_argument, "",
     "list this machine's serial ports (without opening "
     "any): stable name, device, adapter, access, holder",
     [](Options* o, const char*, std::string*) { return o->list_ports = true; }},
    {"list-commands", 0, no_argument, "",
     "print the command dictionary, one tab-separated line "
     "per entry (index, name, prefix, dlen, resp, wait)",
     [](Options* o, const char*, std::string*) { return o->list_commands = true; }},
    {"json", 0, no_argument, "", "identify: print the identity as one JSON object",
     [](Options* o, const char*, std::string*) { return o->json = true; }},
    {"force", 0, no_argument, "",
     "trim-restore: write the backup even when its IMEI is not the handset's",
     [](Options* o, const char*, std::string*) { return o->force = true; }},
    {"lossy", 0, no_argument, "",
     "trim-restore: write a backup of the other trim form even when some of its values lose bits in the "
     "conversion (without it such a file is refused and their number shown)",
     [](Options* o, const char*, std::string*) { return o->lossy = true; }},
    {"ignore-checksum", 0, no_argument, "",
     "trim-restore: write the backup even when its checksum does not match its trim form and item lines",
     [](Options* o, const char*, std::string*) { return o->ignore_checksum = true; }},
    {"loop", 0, no_argument, "",
     "run: a line station: test handset after handset, each unit its own record, the verdict in large letters "
     "with the loop's counts; Enter (or a scan) starts the next unit, q ends, F9 stops the unit under way",
     [](Options* o, const char*, std::string*) { return o->loop = true; }},
    {"overwrite", 0, no_argument, "", "trim-backup: replace FILE when it exists (without it, it is refused)",
     [](Options* o, const char*, std::string*) { return o->overwrite = true; }},
    {"verbose", 0, no_argument, "",
     "trim jobs and run: one progress line per trim item even when standard error is no terminal",
     [](Options* o, const char*, std::string*) { return o->verbose = true; }},
    {"quiet", 0, no_argument, "", "jobs: no progress at all (failures and results still)",
     [](Options* o, const char*, std::string*) { return o->quiet = true; }},
    {"version", 'V', no_argument, "", "print the version",
     [](Options* o, const char*, std::string*) { return o->version = true; }},
    {"help", 'h', no_argument, "", "print this help",
     [](Options* o, const char*, std::string*) { return o->help = true; }},
};

// Starting at 256 keeps these codes clear of the one-letter codes and of the '?' and ':' that
// getopt_long returns for errors. For example --records, at index 3, gets 259.
constexpr int kLongOnly = 256;  // getopt_long's code for kOptions[i] without a short form: 256 + i

// The reverse of the code computed in parse_options. It serves both the codes getopt_long returns
// and the ones it leaves in optopt after an error.
const OptionSpec* spec_for_code(int code) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionSpec& s = kOptions[i];
    // The test for a short name of 0 is needed because optopt is 0 for an unknown long option.
    // Without it, code 0 would match the first entry that has no letter, and refused() would
    // report the wrong option.
    if ((s.short_name != 0 && code == s.short_name) || code == kLongOnly + static_cast<int>(i))
      return &s;
  }
  // refused() depends on this null to tell an unknown letter or long name from a known option that
  // was given a value.
  return nullptr;
}

// The message for what getopt_long refused (code: its optopt): a value given
// to a known option that takes none, an unknown letter, or (code 0) a long
// name, the word, that matches no option or more than one.
std::string refused(std::string_view word, int code) {
  // A known option is refused with '?' only when a value was attached to one that takes none, as
  // in "--json=x", so finding the entry settles which message applies.
  if (const OptionSpec* s = spec_for_code(code); s != nullptr)
    return "option '--" + std::string(s->name) + "' takes no value";
  if (code != 0) return "unknown option '-" + std::string(1, static_cast<char>(code)) + "'";
  // Drops the leading "--". The length test keeps substr from being asked to start past the end of
  // a shorter word.
  const std::string_view body = word.size() > 2 ? word.substr(2) : std::string_view();
  // With no '=' find returns npos, and substr then keeps the whole body; "--foo=1" is reported as
  // "--foo".
  const std::string_view name = body.substr(0, body.find('='));
  std::string matches;
  for (const OptionSpec& s : kOptions) {
    // The same prefix rule by which getopt_long accepts shortened names, so the list shows what
    // the word could have meant.
    if (std::string_view(s.name).substr(0, name.size()) == name)
      matches += (matches.empty() ? "" : ", ") + std::string("--") + s.name;
  }
  // A comma is added only between two matches, so finding one means at least two options fit.
  // "--li" gives "--list-ports, --list-commands", while a word that fits nothing falls through to
  // the unknown-option message.
  if (matches.find(',') != std::string::npos)
    return "option '--" + std::string(name) + "' is ambiguous: " + matches;
  return "unknown option '--" + std::string(name) + "'";
}

}  // namespace

bool parse_options(int argc, const char* const* argv, Options* out, std::string* error) {
  // getopt_long reorders its argument vector: it works on a copy.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  std::string shorts = ":";  // ':' first: a missing value is reported, not printed
  std::vector<option> longs;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionSpec& s = kOptions[i];
    const int code = s.short_name != 0 ? s.short_name : kLongOnly + static_cast<int>(i);
    longs.push_back({s.name, s.has_arg, nullptr, code});
    if (s.short_name != 0)
      shorts += std::string(1, s.short_name) + (s.has_arg == required_argument ? ":" : "");
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  Options o;
  // getopt_long keeps its place in globals: 0 starts a fresh scan, and its own
  // messages are off (the caller prints one line of its own).
  optind = 0;
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, args.data(), shorts.c_str(), longs.data(), nullptr)) != -1) {
    if (code == '?') {
      // An unknown long option has been stepped over: it is the word before optind.
      *error = refused(optopt == 0 ? args[optind - 1] : "", optopt);
      return false;
    }
    if (code == ':') {
      const OptionSpec* s = spec_for_code(optopt);
      *error = "option '--" + std::string(s != nullptr ? s->name : "?") + "' needs a value";
      return false;
    }
    if (!spec_for_code(code)->apply(&o, optarg, error)) return false;
  }
  for (int i = optind; i < argc; ++i) o.operands.push_back(args[i]);

  // --summary's DIR may follow it as a word of its own.
  if (o.summary && o.summary_dir.empty() && !o.operands.empty()) {
    o.summary_dir = o.operands.front();
    o.operands.erase(o.operands.begin());
  }
  if (o.summary && !o.operands.empty()) {
    *error = "--summary reads one records directory: unexpected argument '" + o.operands.front() + "'";
    return false;
  }
  // The operator a summary is filtered by is the one the records name.
  if (o.summary && !o.operator_name.empty()) o.summary_options.filter.operator_name = o.operator_name;
  // The filters serve the report too; --format is the summary's alone.
  const bool report = !o.summary && !o.operands.empty() && o.operands.front() == "report";
  for (const std::string& name : o.summary_only) {
    if (o.summary || (report && name != "--format")) continue;
    *error = name + (name == "--format" ? " goes with --summary" : " goes with --summary or the job report");
    return false;
  }

  const JobHelp* job = nullptr;
  if (!o.operands.empty()) {
    for (const JobHelp& j : job_help())
      if (o.operands.front() == j.name) job = &j;
  }
  if (job != nullptr) {
    o.job = job->name;
    o.job_args.assign(o.operands.begin() + 1, o.operands.end());
    const int n = static_cast<int>(o.job_args.size());
    if (n < job->min_args || (job->max_args >= 0 && n > job->max_args)) {
      *error = std::string("usage: ") + job->name + " " + job->args;
      return false;
    }
  } else if (!o.operands.empty() && o.operands.front().find('/') != std::string::npos &&
             o.device.empty() && !o.simulate) {
    // A port named as serial terminal programs take it: say how this one
    // takes it, rather than guess that a path is meant as the adapter's port.
    *error = "unexpected argument '" + o.operands.front() + "': to use it as the adapter's port, give --device " +
             o.operands.front();
    return false;
  } else if (!o.operands.empty()) {
    // "--simulate FILE" is the usual slip: the profile goes after an '='.
    const bool profile_slip = o.simulate && o.profile.empty();
    *error = "unexpected argument '" + o.operands.front() + "'" +
             (profile_slip ? " (a profile is given as --simulate=PROFILE)"
                           : " (jobs: identify, send, trim-backup, trim-restore, run, report, upload, db-init)");
    return false;
  }
  if (o.json && o.job != "identify") {
    *error = "--json goes with the job identify";
    return false;
  }
  const std::pair<bool, const char*> restore_only[] = {
      {o.force, "--force"}, {o.lossy, "--lossy"}, {o.ignore_checksum, "--ignore-checksum"}};
  for (const auto& [given, name] : restore_only) {
    if (given && o.job != "trim-restore") {
      *error = std::string(name) + " goes with the job trim-restore";
      return false;
    }
  }
  if (o.db && o.job != "report") {
    *error = "--db goes with the job report";
    return false;
  }
  if (o.db && !o.job_args.empty()) {
    *error = "report --db reads the records database: it takes no DIR";
    return false;
  }
  if (o.dry_run && o.job != "upload") {
    *error = "--dry-run goes with the job upload";
    return false;
  }
  if (o.overwrite && o.job != "trim-backup") {
    *error = "--overwrite goes with the job trim-backup";
    return false;
  }
  if ((o.verbose || o.quiet) && o.job.empty()) {
    *error = std::string(o.verbose ? "--verbose" : "--quiet") +
             " goes with a job (identify, send, trim-backup, trim-restore, run)";
    return false;
  }
  if (o.verbose && o.quiet) {
    *error = "--verbose and --quiet exclude each other";
    return false;
  }
  if (!o.junit.empty() && o.job != "run") {
    *error = "--junit goes with the job run";
    return false;
  }
  if (o.loop && o.job != "run") {
    *error = "--loop goes with the job run";
    return false;
  }
  if (o.loop && !o.junit.empty() && o.junit.find("{time}") == std::string::npos) {
    *error = "with --loop, --junit FILE needs {time} in its name (each unit gets its own report; {imei} names the "
             "handset too)";
    return false;
  }
  if (o.wait_port_s > 0 && o.job.empty()) {
    *error = "--wait-port goes with a job (identify, send, trim-backup, trim-restore, run)";
    return false;
  }
  if (!o.html.empty() && o.job != "report") {
    *error = "--html goes with the job report";
    return false;
  }
  if (o.no_records && !o.records.empty()) {
    *error = "--records and --no-records exclude each other";
    return false;
  }
  if (o.job != "run") {
    const std::pair<bool, const char*> run_only[] = {{o.devices.size() > 1, "several --device"},
                                                     {o.profiles.size() > 1, "several --simulate=PROFILE"},
                                                     {o.slots > 0, "--slots"}};
    for (const auto& [given, what] : run_only) {
      if (given) {
        *error = std::string("only the job run takes ") + what + " (one slot per handset)";
        return false;
      }
    }
  }
  if (o.slots > 0 && !o.simulate) {
    *error = "--slots goes with --simulate (real slots are named with one --device each)";
    return false;
  }
  if (o.slots > 0 && o.profiles.size() > 1 && static_cast<size_t>(o.slots) != o.profiles.size()) {
    *error = "--slots " + std::to_string(o.slots) + " and " + std::to_string(o.profiles.size()) +
             " profiles disagree: give one --simulate=PROFILE per slot, or one for all";
    return false;
  }
  if (o.simulate && !o.device.empty()) {
    *error = "--device and --simulate exclude each other (the simulation has no serial port)";
    return false;
  }
  *out = std::move(o);
  return true;
}

const std::vector<JobHelp>& job_help() {
  static const std::vector<JobHelp> jobs = {
      {"identify", "[--json]", 0, 0,
       "print the handset's identity (software version, IMEI, product numbers, station info, product "
       "type and trim form)"},
      {"send", "NAME [HEX...]", 1, -1,
       "send one dictionary command with its data bytes in hex; prints ACK, NAK with its code and text, "
       "or TIME OUT, and the answer's bytes; power-level trim writes take one-byte values, coded for the "
       "handset's trim form"},
      {"trim-backup", "FILE [--overwrite]", 1, 1,
       "read every trim item of the six F7 views, in the handset's own trim form, into FILE (complete or "
       "untouched; with a SHA-256 checksum line); an existing FILE is refused; {imei} and {time} in FILE "
       "become the handset's IMEI and the UTC time"},
      {"trim-restore", "FILE [--force] [--lossy] [--ignore-checksum]", 1, 1,
       "check FILE and its checksum, convert a file of the other trim form, write every item, read each back "
       "in full, save the trim data only when all verified"},
      {"run", "PLAN [--junit FILE] [--loop]", 1, 1,
       "run the test plan PLAN (a TOML file, checked whole first): one line per step with its value, limits "
       "and PASS or FAIL, then the verdict (exit 0 pass, 4 a limit missed); with --junit also the run as "
       "JUnit XML in FILE; with --loop handset after handset until q"},
      {"report", "[DIR...] [FILTERS] [--html FILE] [--db]", 0, -1,
       "the yield and calibration report of the session records in DIR (default: the records directory), "
       "FILTERS as for --summary (--since, --until, --plan, --bench, --imei, --operator): "
       "yields, failures by step, every measurement's statistics and Cpk, handsets, benches; as text, or "
       "with --html as one self-contained HTML page; with --db of the sessions in the records database (exit 0 "
       "written, 2 no session in the window, 1 FILE not written, 3 the database cannot be reached)"},
      {"upload", "[DIR] [--dry-run]", 0, 1,
       "upload every closed session of DIR (default: the records directory) that the records database does "
       "not hold yet (exit 0 all in, 3 the database cannot be reached: the files stay, 2 a bad URL or "
       "configuration)"},
      {"db-init", "", 0, 0,
       "create or upgrade the records database's schema (exit 0 done, 2 a bad URL or a newer schema, 3 the "
       "database cannot be reached)"},
  };
  return jobs;
}

const std::vector<KeyHelp>& key_help() {
  // Rows of one mode must stay next to each other, since usage_text starts a new heading whenever
  // the mode changes from one row to the next.
  static const std::vector<KeyHelp> keys = {
      {"Mode menu", "Up, Down, Tab", "move (wraps from the last row to the first and back)"},
      {"Mode menu", "Enter", "start the highlighted mode"},
      {"Mode menu", "Esc, F1 to F10", "end the program (F keys also with Shift, Ctrl, Alt)"},
      {"Test-set mode", "F10", "power the handset up in test mode and read its identity"},
      {"Test-set mode", "F9", "power it down (saves trim data first when trim data were programmed)"},
      {"Test-set mode", "F1, Shift-F1, Ctrl-F1", "back to the mode menu (only when powered down)"},
      {"Test-set mode", "Tab, Down / Up", "next / previous grid item (wraps)"},
      {"Test-set mode", "Left, Right", "step the item's value"},
      {"Test-set mode", "0-9, Backspace, Del", "type a number into a numeric item"},
      {"Test-set mode", "Enter", "send the item's command; its status field shows the answer"},
      {"Test-set mode", "F4 / Shift-F4", "memory view / memory programming"},
      {"Test-set mode", "F5 / Shift-F5", "custom data view / custom data programming"},
      {"Test-set mode", "F6 / Shift-F6", "trim data programming / group power-level programming"},
      {"Test-set mode", "F7", "trim data view"},
      {"Test-set mode", "Esc", "close a menu"},
      {"Normal and soft-SIM modes", "F10", "power the handset up in normal (or soft-SIM) mode"},
      {"Normal and soft-SIM modes", "F9", "power it down"},
      {"Normal and soft-SIM modes", "F1, Shift-F1", "back to the mode menu (only when powered down)"},
      {"Normal and soft-SIM modes", "P L U R B D K S C E 0-9 * #",
       "press that handset key (P power, L/U/R/D arrows, B book, K soft key, S send, C clear, "
       "E end; letters in either case)"},
      {"Normal and soft-SIM modes", "Ctrl-F9", "end the program at once (the handset is switched off first)"},
  };
  return keys;
}

namespace {

// Appends text to *out as a column from `indent` on, words wrapped before
// `width`: its first line follows what the current line (from line_start)
// holds, on a line of its own when that reaches the column.
void column(std::string* out, size_t line_start, size_t indent, std::string_view text, size_t width) {
  size_t col = out->size() - line_start;
  // Asks for at least one blank before the column. With indent 26 a head of 25 characters stays on
  // the line, while "      --simulate[=PROFILE]", 26 characters long, sends the help to the next
  // one.
  if (col + 1 > indent) {
    *out += '\n';
    col = 0;
  }
  // col is below indent here thanks to the test above; otherwise this unsigned subtraction would
  // wrap.
  out->append(indent - col, ' ');
  col = indent;
  for (size_t pos = 0; pos < text.size();) {
    // The last word has no space after it, so find returns npos. Limiting it to the size matters
    // because end + 1 would otherwise wrap to 0 and start the text over.
    const size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    // The 1 is the space before the word. The first word on a line is placed without this test, so
    // one wider than the column overruns it instead of being split or causing endless empty lines.
    if (col > indent && col + 1 + word.size() > width) {
      *out += '\n';
      out->append(indent, ' ');
      col = indent;
    } else if (col > indent) {
      *out += ' ';
      ++col;
    }
    *out += word;
    col += word.size();
    pos = end + 1;
  }
  *out += '\n';
}

}  // namespace

std::string usage_text(const std::string& program) {
  std::string t =
      "kr7q-station " KR7Q_STATION_VERSION
      " - service and test station for the KR7Q handset\n"
      "\n"
      "Talks to the handset through the SFA test adapter on a serial port: powers\n"
      "it up in test mode, normal mode or soft-SIM mode, runs the test-set grid and\n"
      "its service menus (memory, custom data, trim data) or emulates its keypad.\n"
      "Needs a terminal of at least 80x25 (xterm or tmux send every key it uses).\n"
      "\n"
      "Usage: " +
      program + " [options]\n       " + program + " [options] JOB [ARGS]\n\nOptions:\n";
  for (const OptionSpec& s : kOptions) {
    const size_t start = t.size();
    t += s.short_name != 0 ? std::string("  -") + s.short_name + ", --" : std::string("      --");
    t += s.name;
    // "--simulate[=PROFILE]" is written on, "--summary [DIR]" apart.
    if (*s.arg != '\0') t += (std::string_view(s.arg).rfind("[=", 0) == 0 ? "" : " ") + std::string(s.arg);
    column(&t, start, 26, s.help, 79);
  }
  t +=
      "  --                      end of the options\n"
      "\n"
      "Jobs (no terminal needed; those up to run power the handset in test mode as\n"
      "F10 does and switch it off as F9 does, the others power nothing; exit 0 done,\n"
      "1 file error, 2 refused, 3 handset failure, 4 a test plan's limit missed):\n";
  for (const JobHelp& j : job_help()) {
    const size_t start = t.size();
    t += std::string("  ") + j.name + " " + j.args;
    column(&t, start, 26, j.help, 79);
  }
  t +=
      "\n"
      "Environment:\n"
      "  PORT  COM port number of the adapter, 1 to 4 (default 1). COM n is\n"
      "        /dev/ttyS(n-1). The number is read from the start of the value.\n"
      "  LOG   the link trace, \"SIZE[, FILE[, APP]]\"; unset: no trace.\n"
      "        SIZE  ring size in kilobytes, 1 to 2097151: past it, writing\n"
      "              starts again at the top of the file\n"
      "        FILE  letters, digits, '.', ':' and '\\', at most 39 characters;\n"
      "              '\\' separates directories, a drive letter stands for the\n"
      "              drive root (see --drive-root); default DBG.DOC in the\n"
      "              current directory\n"
      "        APP   a word starting with APP (any case) continues an existing\n"
      "              file; otherwise a new file is started\n"
      "        Example: LOG='200, C:\\TRACE.TXT, APP'\n"
      "  KR7Q_RECORDS  the records directory when --records is not given\n"
      "  KR7Q_TRACE    the frame trace file when --trace is not given\n"
      "  NO_COLOR      set to anything: the screen is drawn without colours\n"
      "  XDG_CONFIG_HOME, XDG_STATE_HOME  where the user's configuration file and\n"
      "                the default records directory are (default ~/.config and\n"
      "                ~/.local/state)\n"
      "\n"
      "Configuration (\"key = value\" lines, # comments): /etc/kr7q-station.conf,\n"
      "then $XDG_CONFIG_HOME/kr7q-station/config, or only the --config FILE. The\n"
      "command line beats the environment, which beats the files (the user's beats\n"
      "the system's); the port comes from the strongest source naming one. Keys:\n";
  for (const ConfigKey& k : config_keys()) {
    const size_t start = t.size();
    t += std::string("  ") + k.name + " = " + k.value;
    column(&t, start, 26, k.help, 79);
  }
  t +=
      "\n"
      "Session records are kept in $XDG_STATE_HOME/kr7q-station/records (created\n"
      "when missing) unless --records, KR7Q_RECORDS or records = names another\n"
      "directory (which must exist), or --no-records or records = off.\n"
      "\n"
      "Keys (the function-key bar shows only the plain F keys; the Shift and Ctrl\n"
      "functions are these):\n";
  const char* mode = "";
  for (const KeyHelp& k : key_help()) {
    if (std::string_view(mode) != k.mode) {
      mode = k.mode;
      t += std::string("  ") + mode + ":\n";
    }
    const size_t start = t.size();
    t += std::string("    ") + k.keys;
    column(&t, start, 26, k.action, 79);
  }
  t += "\nThe manual page kr7q-station(1) says more.\n";
  return t;
}

}  // namespace kr7q
