// The command line: GNU-style options from one table, and the help and manual
// page that must list every key of every mode.
#include "shell/options.h"

#include "shell/config.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kr7q {
namespace {

struct Parsed {
  bool ok = false;
  Options opt;
  std::string error;
};

Parsed parse(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"kr7q-station"};
  argv.insert(argv.end(), args.begin(), args.end());
  Parsed p;
  p.ok = parse_options(static_cast<int>(argv.size()), argv.data(), &p.opt, &p.error);
  return p;
}

TEST(Options, AcceptedCommandLines) {
  struct Case {
    std::initializer_list<const char*> args;
    std::function<bool(const Options&)> holds;
  };
  const Case cases[] = {
      {{},
       [](const Options& o) {
         return !o.simulate && o.device.empty() && o.drive_root.empty() && o.trace_keep == -1 && !o.no_records &&
                o.config.empty() && o.wait_port_s == 0;
       }},
      {{"-d", "/dev/ttyUSB1"}, [](const Options& o) { return o.device == "/dev/ttyUSB1"; }},
      {{"-d/dev/ttyUSB1"}, [](const Options& o) { return o.device == "/dev/ttyUSB1"; }},
      {{"--no-records", "--simulate"}, [](const Options& o) { return o.no_records && o.records.empty(); }},
      {{"--config", "bench.conf"}, [](const Options& o) { return o.config == "bench.conf"; }},
      {{"--trace-keep", "0"}, [](const Options& o) { return o.trace_keep == 0; }},
      {{"identify", "--wait-port", "30"}, [](const Options& o) { return o.wait_port_s == 30; }},
      // A path after --device or --simulate is what those say it is.
      {{"-d", "/dev/ttyUSB0", "trim-backup", "/tmp/a.trim"},
       [](const Options& o) { return o.job_args[0] == "/tmp/a.trim"; }},
      {{"--device", "/dev/ttyUSB0"}, [](const Options& o) { return o.device == "/dev/ttyUSB0"; }},
      {{"--device=/dev/ttyACM0"}, [](const Options& o) { return o.device == "/dev/ttyACM0"; }},
      {{"--dev", "/dev/ttyS1"}, [](const Options& o) { return o.device == "/dev/ttyS1"; }},
      {{"--simulate"}, [](const Options& o) { return o.simulate && o.profile.empty(); }},
      {{"--sim=b.profile"}, [](const Options& o) { return o.simulate && o.profile == "b.profile"; }},
      {{"--drive-root", "/srv/c", "--simulate"},
       [](const Options& o) { return o.drive_root == "/srv/c" && o.simulate; }},
      {{"-V"}, [](const Options& o) { return o.version && !o.help; }},
      {{"-h"}, [](const Options& o) { return o.help; }},
      {{"-hV"}, [](const Options& o) { return o.help && o.version; }},
      {{"--list-ports"}, [](const Options& o) { return o.list_ports && !o.list_commands; }},
      {{"--list-c"}, [](const Options& o) { return o.list_commands; }},
      {{"--simulate", "--"}, [](const Options& o) { return o.simulate && o.operands.empty(); }},
      // Jobs: the first operand names one, the options may stand anywhere.
      {{"identify", "--json", "--simulate"},
       [](const Options& o) { return o.job == "identify" && o.json && o.job_args.empty(); }},
      {{"send", "SET_PL", "05"},
       [](const Options& o) { return o.job == "send" && o.job_args == std::vector<std::string>{"SET_PL", "05"}; }},
      {{"send", "GET_IMEI"}, [](const Options& o) { return o.job == "send" && o.job_args.size() == 1; }},
      {{"--device", "/dev/ttyUSB0", "trim-backup", "a.trim"},
       [](const Options& o) { return o.job == "trim-backup" && o.job_args[0] == "a.trim" && !o.device.empty(); }},
      {{"trim-restore", "a.trim", "--force"},
       [](const Options& o) { return o.job == "trim-restore" && o.force && o.job_args[0] == "a.trim"; }},
      {{"--records", "r", "run", "final.toml"},
       [](const Options& o) { return o.job == "run" && o.job_args[0] == "final.toml" && o.records == "r"; }},
      {{"trim-restore", "--lossy", "a.trim", "--ignore-checksum"},
       [](const Options& o) { return o.lossy && o.ignore_checksum && !o.force && o.job_args[0] == "a.trim"; }},
      {{"trim-backup", "{imei}.trim", "--overwrite"},
       [](const Options& o) { return o.job == "trim-backup" && o.overwrite && o.job_args[0] == "{imei}.trim"; }},
      // --summary takes its directory as the next word, after '=', or not at all.
      {{"--summary"}, [](const Options& o) { return o.summary && o.summary_dir.empty() && o.job.empty(); }},
      {{"--summary", "rec"}, [](const Options& o) { return o.summary && o.summary_dir == "rec"; }},
      {{"--summary=rec"}, [](const Options& o) { return o.summary && o.summary_dir == "rec"; }},
      {{"--format", "csv", "--summary", "run"},
       [](const Options& o) {
         return o.summary_dir == "run" && o.job.empty() && o.summary_options.format == SummaryFormat::kCsv;
       }},
      {{"--summary", "--plan", "final", "--bench", "B7", "--imei", "4901", "--operator", "ann"},
       [](const Options& o) {
         const SessionFilter& f = o.summary_options.filter;
         return f.plan == "final" && f.bench == "B7" && f.imei == "4901" && f.operator_name == "ann";
       }},
      {{"--summary", "--since", "2026-12-23T14:00Z", "--until", "2026-12-23T15:00+01:00"},
       [](const Options& o) {
         const SessionFilter& f = o.summary_options.filter;
         return f.since_ms == f.until_ms;
       }},
      {{"--operator", "ann", "run", "p.toml", "--junit", "{imei}.xml"},
       [](const Options& o) { return o.junit == "{imei}.xml" && o.operator_name == "ann"; }},
      {{"run", "p.toml", "--loop", "--junit", "u-{imei}-{time}.xml", "--wait-port", "30"},
       [](const Options& o) { return o.loop && o.job == "run" && o.wait_port_s == 30; }},
      {{"report"}, [](const Options& o) { return o.job == "report" && o.job_args.empty() && o.html.empty(); }},
      {{"report", "/srv/a", "/srv/b", "--html", "-", "--since", "2026-12-23T14:00Z", "--until", "2026-12-23T15:00+01:00"},
       [](const Options& o) {
         const SessionFilter& f = o.summary_options.filter;
         return o.job_args == std::vector<std::string>{"/srv/a", "/srv/b"} && o.html == "-" && f.since_ms &&
                f.since_ms == f.until_ms;
       }},
      {{"report", "--plan", "KR7Q bench check", "--bench", "bench-B", "--imei", "490154203237518", "--operator", "anna"},
       [](const Options& o) {
         const SessionFilter& f = o.summary_options.filter;
         return f.plan == "KR7Q bench check" && f.bench == "bench-B" && f.imei == "490154203237518" &&
                o.operator_name == "anna";
       }},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const Parsed p = parse(c.args);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(c.holds(p.opt));
  }
}

TEST(Options, RefusedCommandLinesSayWhy) {
  struct Case {
    std::initializer_list<const char*> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--simulate", "-xh"}, "unknown option '-x'"},
      {{"--d", "x"}, "option '--d' is ambiguous: --device, --drive-root, --dry-run, --db"},
      {{"--db", "identify"}, "--db goes with the job report"},
      {{"report", "--db", "records"}, "report --db reads the records database: it takes no DIR"},
      {{"-d"}, "option '--device' needs a value"},
      {{"/dev/ttyUSB0"}, "unexpected argument '/dev/ttyUSB0': to use it as the adapter's port, give --device /dev/ttyUSB0"},
      {{"./ttyV0", "--drive-root", "."},
       "unexpected argument './ttyV0': to use it as the adapter's port, give --device ./ttyV0"},
      {{"--records", "r", "--no-records"}, "--records and --no-records exclude each other"},
      {{"--wait-port", "5"}, "--wait-port goes with a job (identify, send, trim-backup, trim-restore, run)"},
      {{"identify", "--wait-port", "0"}, "option '--wait-port' needs a number of seconds from 1 to 3600, not '0'"},
      {{"identify", "--wait-port", "5s"}, "option '--wait-port' needs a number of seconds from 1 to 3600, not '5s'"},
      {{"identify", "--wait-port", "3601"},
       "option '--wait-port' needs a number of seconds from 1 to 3600, not '3601'"},
      {{"--config"}, "option '--config' needs a value"},
      {{"--list"}, "option '--list' is ambiguous: --list-ports, --list-commands"},
      {{"--help=x"}, "option '--help' takes no value"},
      {{"--device"}, "option '--device' needs a value"},
      {{"--device="}, "option '--device' needs a value"},
      {{"--drive-root", ""}, "option '--drive-root' needs a value"},
      {{"--simulate="}, "option '--simulate=' needs a profile file (or use --simulate alone)"},
      {{"--simulate", "b.profile"}, "unexpected argument 'b.profile' (a profile is given as --simulate=PROFILE)"},
      {{"extra"}, "unexpected argument 'extra' (jobs: identify, send, trim-backup, trim-restore, run, report, upload, db-init)"},
      {{"--", "--help"}, "unexpected argument '--help' (jobs: identify, send, trim-backup, trim-restore, run, report, upload, db-init)"},
      {{"identify", "x"}, "usage: identify [--json]"},
      {{"send"}, "usage: send NAME [HEX...]"},
      {{"trim-backup"}, "usage: trim-backup FILE [--overwrite]"},
      {{"trim-restore", "a", "b"}, "usage: trim-restore FILE [--force] [--lossy] [--ignore-checksum]"},
      {{"run"}, "usage: run PLAN [--junit FILE] [--loop]"},
      {{"run", "a.toml", "b.toml"}, "usage: run PLAN [--junit FILE] [--loop]"},
      {{"--summary", "a", "b"}, "--summary reads one records directory: unexpected argument 'b'"},
      {{"--summary", "--format", "xml"}, "option '--format' needs text, csv or json, not 'xml'"},
      {{"--summary", "--since", "monday"},
       "option '--since': 'monday' is neither a day (2026-12-23, a local day) nor a time with its zone "
       "(2026-12-23T14:00:00Z, 2026-12-23T15:00+01:00)"},
      {{"--format", "csv"}, "--format goes with --summary"},
      {{"run", "a.toml", "--imei", "1"}, "--imei goes with --summary or the job report"},
      {{"report", "--format", "csv"}, "--format goes with --summary"},
      {{"--summary", "--plan", ""}, "option '--plan' needs a value"},
      {{"identify", "--junit", "r.xml"}, "--junit goes with the job run"},
      {{"identify", "--loop"}, "--loop goes with the job run"},
      {{"--loop"}, "--loop goes with the job run"},
      {{"run", "p.toml", "--loop", "--junit", "{imei}.xml"},
       "with --loop, --junit FILE needs {time} in its name (each unit gets its own report; {imei} names the handset "
       "too)"},
      {{"Identify"}, "unexpected argument 'Identify' (jobs: identify, send, trim-backup, trim-restore, run, report, upload, db-init)"},
      {{"--json"}, "--json goes with the job identify"},
      {{"--html", "week.html"}, "--html goes with the job report"},
      {{"report", "--until", "2026-12-23T14:00"},
       "option '--until': '2026-12-23T14:00' is neither a day (2026-12-23, a local day) nor a time with its zone "
       "(2026-12-23T14:00:00Z, 2026-12-23T15:00+01:00)"},
      {{"trim-backup", "a.trim", "--force"}, "--force goes with the job trim-restore"},
      {{"trim-backup", "a.trim", "--lossy"}, "--lossy goes with the job trim-restore"},
      {{"send", "GET_IMEI", "--ignore-checksum"}, "--ignore-checksum goes with the job trim-restore"},
      {{"trim-restore", "a.trim", "--overwrite"}, "--overwrite goes with the job trim-backup"},
      {{"--verbose"}, "--verbose goes with a job (identify, send, trim-backup, trim-restore, run)"},
      {{"--quiet", "--simulate"}, "--quiet goes with a job (identify, send, trim-backup, trim-restore, run)"},
      {{"trim-backup", "a.trim", "--verbose", "--quiet"}, "--verbose and --quiet exclude each other"},
      {{"--device", "/dev/ttyS0", "--simulate"},
       "--device and --simulate exclude each other (the simulation has no serial port)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// The function-key bar cannot show the Shift and Ctrl functions: --help and
// the manual page list every key, and they must not drift apart.
TEST(Options, HelpAndManualPageListEveryKeyOfEveryMode) {
  const std::string help = usage_text("kr7q-station");
  std::ifstream in(KR7Q_SOURCE_DIR "/packaging/kr7q-station.1.in");
  ASSERT_TRUE(in) << "no manual page source";
  std::stringstream page;
  page << in.rdbuf();
  // Help lines wrap: compare with runs of blanks and newlines as one blank.
  auto flat = [](std::string s) {
    // A key, a line end and six blanks before its action thus compare like the key, one blank and
    // the action. The test for empty comes first because back() needs at least one character; a
    // leading run leaves one blank too.
    std::string out;
    for (char c : s) {
      if (c == '\n' || c == ' ') {
        if (out.empty() || out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    return out;
  };
  const std::string flat_help = flat(help);
  for (const KeyHelp& k : key_help()) {
    SCOPED_TRACE(k.keys);
    EXPECT_NE(help.find(std::string(k.mode) + ":"), std::string::npos);
    EXPECT_NE(flat_help.find(flat(std::string(k.keys) + " " + k.action)), std::string::npos);
    // The manual's tables: "keys|action" or "keys|T{" with the action on the next line.
    const std::string row = std::string(k.keys) + "|";
    // The newline ties the row to the start of a line, so F1| is not found inside Shift-F1|.
    const size_t at = page.str().find("\n" + row);
    ASSERT_NE(at, std::string::npos) << "no row in the manual page";
    EXPECT_NE(page.str().find(k.action, at), std::string::npos);
    EXPECT_NE(page.str().find(std::string(".SS ") + k.mode), std::string::npos);
  }
  // Named here by hand and not taken from key_help(): a key lost from that table would vanish from
  // the loop above without a failure.
  for (const char* shifted : {"Shift-F1", "Ctrl-F1", "Shift-F4", "Shift-F5", "Shift-F6", "Ctrl-F9"})
    EXPECT_NE(help.find(shifted), std::string::npos) << shifted;
}

// A bench administrator finds every configuration key in --help and in the
// manual page's CONFIGURATION.
TEST(Options, HelpAndManualPageListEveryConfigurationKey) {
  const std::string help = usage_text("kr7q-station");
  std::ifstream in(KR7Q_SOURCE_DIR "/packaging/kr7q-station.1.in");
  std::string line, section, tags;
  // In the man macros the line after .TP is the tag of the paragraph. Only these lines are
  // collected, so a key mentioned in running text does not count as described.
  bool tag_next = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) section = line;
    if (section == ".SH CONFIGURATION" && tag_next) tags += line + "\n";
    // Set last: while a line is handled, the flag must still speak of the line before it.
    tag_next = line == ".TP";
  }
  for (const ConfigKey& k : config_keys()) {
    SCOPED_TRACE(k.name);
    EXPECT_NE(help.find(std::string("\n  ") + k.name + " = " + k.value), std::string::npos);
    std::string roff = ".BI ";
    // The page writes the hyphen as \-, so trace-keep is looked for as .BI trace\-keep followed by
    // a blank and a quote. That ending keeps the tag of trace-keep from passing for trace.
    for (const char* c = k.name; *c != '\0'; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(tags.find(roff + " \""), std::string::npos) << tags;
  }
}

// Every option --help lists has an entry (a tagged paragraph) in the manual
// page's OPTIONS.
TEST(Options, ManualPageDescribesEveryOption) {
  std::ifstream in(KR7Q_SOURCE_DIR "/packaging/kr7q-station.1.in");
  std::string line, tags;
  bool in_options = false, tag_next = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (in_options && tag_next) tags += line + "\n";
    tag_next = in_options && line == ".TP";
  }
  const std::string help = usage_text("kr7q-station");
  // Matches the option lines of the help: two blanks, then either a short form such as "-d, " or
  // four more blanks, then the long name, captured without its leading dashes. The capture ends at
  // the first character that is neither a lower-case letter nor a hyphen, such as = or a blank.
  const std::regex option_line(R"(\n  (?:-\w, |    )--([a-z-]+))");
  int seen = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option_line); it != std::sregex_iterator(); ++it) {
    std::string roff = "\\-\\-";  // "--drive-root" is written \-\-drive\-root
    for (char c : (*it)[1].str()) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(tags.find(roff), std::string::npos) << "--" << (*it)[1] << " has no entry in the manual page";
    ++seen;
  }
  // If the layout of the help changed and the pattern matched nothing, the loop would check
  // nothing and pass; the count turns that into a failure.
  EXPECT_GE(seen, 7) << "the option lines of --help were not found:\n" << help;
}

// The filters the report takes are told as the report's in --help too, not
// only as the summary's: a line manager reading --help for the report finds them.
TEST(Options, HelpNamesTheReportForEveryFilterItTakes) {
  const std::string help = usage_text("kr7q-station");
  const struct {
    const char* option;
    const char* value;
  } cases[] = {
      {"since", "2026-12-23"}, {"until", "2026-12-23"}, {"plan", "KR7Q bench check"},
      {"bench", "BENCH-07"},   {"imei", "490154203237518"}, {"operator", "Ann"},
  };
  for (const auto& c : cases) {
    const std::string flag = std::string("--") + c.option;
    const Parsed p = parse({"report", flag.c_str(), c.value});
    EXPECT_TRUE(p.ok) << flag << ": " << p.error;
    // The option's paragraph: from its line to the next option's line.
    const size_t at = help.find("\n      " + flag + " ");
    ASSERT_NE(at, std::string::npos) << flag;
    const size_t end = help.find("\n      --", at + 1);
    EXPECT_NE(help.substr(at, end - at).find("report"), std::string::npos) << flag << " in --help:\n"
                                                                              << help.substr(at, end - at);
  }
}

// --help is read in a terminal of 80 columns: no line runs past 79.
TEST(Options, HelpFitsAnEightyColumnTerminal) {
  std::istringstream help(usage_text("kr7q-station"));
  std::string line;
  while (std::getline(help, line)) EXPECT_LE(line.size(), 79u) << line;
}

// The lines of one section (.SH NAME) of the manual page source, up to the next.
std::string manual_section(const std::string& name) {
  // A page that cannot be opened or a section that is not there gives an empty text, which the
  // caller has to notice. The heading must match whole and is not part of the result; .SS lines
  // are kept, as they do not end a section.
  std::ifstream in(KR7Q_SOURCE_DIR "/packaging/kr7q-station.1.in");
  std::string line, text;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) inside = line == ".SH " + name;
    else if (inside) text += line + "\n";
  }
  return text;
}

// The option's long name as roff writes it: "--drive-root" is \-\-drive\-root.
std::string roff_option(const std::string& name) {
  std::string roff = "\\-\\-";
  for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// Every job --help names is in the manual page's SYNOPSIS and JOBS, and the
// bash completion offers exactly those jobs, in the same order.
TEST(Options, ManualPageAndCompletionNameEveryJob) {
  const std::string synopsis = manual_section("SYNOPSIS");
  const std::string jobs = manual_section("JOBS");
  std::string expected;
  for (const JobHelp& j : job_help()) {
    // A job has no leading dashes, so only its inner hyphens are escaped: trim-backup becomes
    // trim\-backup. In the SYNOPSIS the line end after it makes the name the whole argument of .B.
    std::string roff;
    for (const char* c = j.name; *c; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(synopsis.find(".B " + roff + "\n"), std::string::npos) << j.name << " is not in the SYNOPSIS";
    EXPECT_NE(jobs.find(roff), std::string::npos) << j.name << " is not under JOBS";
    expected += (expected.empty() ? "" : " ") + std::string(j.name);
  }
  std::ifstream in(KR7Q_SOURCE_DIR "/packaging/kr7q-station.bash-completion");
  std::string line, offered;
  while (std::getline(in, line)) {
    const size_t at = line.find("local jobs=\"");
    // The 12 skips the text local jobs=" with its opening quote, and the length stops before the
    // last quote of the line. With local jobs="send run" at position 0 the last quote is at 20,
    // and 20 - 0 - 12 leaves the 8 characters of send run.
    if (at != std::string::npos) offered = line.substr(at + 12, line.rfind('"') - at - 12);
  }
  EXPECT_EQ(offered, expected);
}

// SYNOPSIS shows every option --help lists (by its short form where it has one).
TEST(Options, ManualPageSynopsisShowsEveryOption) {
  const std::string synopsis = manual_section("SYNOPSIS");
  ASSERT_FALSE(synopsis.empty()) << "no SYNOPSIS";
  const std::string help = usage_text("kr7q-station");
  const std::regex option_line(R"(\n  (?:-(\w), |    )--([a-z-]+))");
  int seen = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option_line); it != std::sregex_iterator(); ++it) {
    const std::string short_form = (*it)[1].matched ? "\\-" + (*it)[1].str() : "";
    const std::string roff = roff_option((*it)[2].str());
    // A whole name: \-\-trace inside \-\-trace\-keep does not count.
    bool found = false;
    // Starts at npos without a short form, since an empty text would be found at position 0. A hit
    // counts only when no letter or digit follows: \-d is also found in \-\-drive\-root, where the
    // r after it rules it out.
    for (size_t at = short_form.empty() ? std::string::npos : synopsis.find(short_form);
         !found && at != std::string::npos; at = synopsis.find(short_form, at + 1))
      found = !std::isalnum(static_cast<unsigned char>(synopsis[at + short_form.size()]));
    for (size_t at = synopsis.find(roff); !found && at != std::string::npos; at = synopsis.find(roff, at + 1)) {
      // Three characters are enough to see whether the name goes on: after \-\-trace in
      // \-\-trace\-keep they are \-k, a hyphen and a letter, and the hit is refused. A letter
      // straight after the name refuses it as well.
      const std::string after = synopsis.substr(at + roff.size(), 3);
      found = !(after.rfind("\\-", 0) == 0 && after.size() == 3 && std::isalpha(static_cast<unsigned char>(after[2]))) &&
              !(after.size() > 0 && std::isalpha(static_cast<unsigned char>(after[0])));
    }
    EXPECT_TRUE(found) << "--" << (*it)[2] << " is not in the SYNOPSIS";
    ++seen;
  }
  EXPECT_GE(seen, 7) << "the option lines of --help were not found:\n" << help;
}

// ENVIRONMENT describes every variable the program reads (each a tagged
// paragraph), found in the sources, and the locale's.
TEST(Options, ManualPageEnvironmentDescribesEveryVariableTheProgramReads) {
  const std::string environment = manual_section("ENVIRONMENT");
  ASSERT_FALSE(environment.empty()) << "no ENVIRONMENT";
  std::string tags;
  std::istringstream lines(environment);
  bool tag_next = false;
  for (std::string line; std::getline(lines, line);) {
    if (tag_next) tags += line + "\n";
    tag_next = line == ".TP";
  }
  // The locale variables are read inside the C library, so the scan cannot count on finding a
  // lookup of them in the sources.
  std::set<std::string> read = {"LANG", "LC_ALL", "LC_CTYPE"};  // setlocale(LC_ALL, "")
  // getenv("X"), env.get("X"), env_value("X"), base_dir(env, "X", ...).
  const std::regex lookup(R"re((?:getenv|\benv_?\.get|\benv_value|\bbase_dir)\((?:env, )?"([A-Z][A-Z0-9_]*)")re");
  for (const auto& f : std::filesystem::recursive_directory_iterator(KR7Q_SOURCE_DIR "/src")) {
    if (f.path().extension() != ".cpp" && f.path().extension() != ".h") continue;
    std::ifstream in(f.path());
    std::stringstream text;
    text << in.rdbuf();
    // Kept in a named string, because the matches point into it while the loop runs.
    const std::string code = text.str();
    for (auto it = std::sregex_iterator(code.begin(), code.end(), lookup); it != std::sregex_iterator(); ++it)
      read.insert((*it)[1].str());
  }
  // If the pattern no longer fitted the way the sources read variables, the set would shrink to
  // the three locale names and the test could pass on those alone. A few names that must turn up
  // guard against that.
  for (const char* known : {"PORT", "LOG", "TERM", "NO_COLOR", "KR7Q_RECORDS", "KR7Q_TRACE", "XDG_STATE_HOME"})
    EXPECT_TRUE(read.count(known)) << known << " was not found in the sources: the scan is broken";
  for (const std::string& name : read) {
    // The name has to stand alone between blanks, quotes or the ends of the text, so PORT is not
    // met by a longer name that contains it. A name at the end of an inner line is left to the
    // plain search for the name and a line end. The names hold only capitals, digits and
    // underscores, so nothing in them acts as a pattern character.
    const std::regex tag("(^|[ \"])" + name + "($|[ \"])");
    EXPECT_TRUE(std::regex_search(tags, tag) || tags.find(name + "\n") != std::string::npos)
        << name << " has no entry in the manual page's ENVIRONMENT";
  }
}

}  // namespace
}  // namespace kr7q
