#include "shell/options.h"

#include <string_view>

#include "version.h"

namespace kr7q {

bool parse_options(int argc, const char* const* argv, Options* out, std::string* error) {
  Options o;
  // "--name VALUE" or "--name=VALUE"; the value must not be empty.
  auto value_of = [&](int* i, std::string_view arg, std::string_view name, std::string* v) {
    if (arg == name) {
      if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
        *error = "option " + std::string(name) + " needs a value";
        return false;
      }
      *v = argv[++*i];
      return true;
    }
    *v = std::string(arg.substr(name.size() + 1));
    if (v->empty()) {
      *error = "option " + std::string(name) + " needs a value";
      return false;
    }
    return true;
  };
  auto is = [](std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
  };

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--list-commands") {
      o.list_commands = true;
    } else if (arg == "--simulate") {
      o.simulate = true;
    } else if (arg.substr(0, 11) == "--simulate=") {
      o.simulate = true;
      o.profile = std::string(arg.substr(11));
      if (o.profile.empty()) {
        *error = "option --simulate= needs a profile file (or use --simulate alone)";
        return false;
      }
    } else if (is(arg, "--device")) {
      if (!value_of(&i, arg, "--device", &o.device)) return false;
    } else if (is(arg, "--drive-root")) {
      if (!value_of(&i, arg, "--drive-root", &o.drive_root)) return false;
    } else if (is(arg, "--records")) {
      if (!value_of(&i, arg, "--records", &o.records)) return false;
    } else if (is(arg, "--trace")) {
      if (!value_of(&i, arg, "--trace", &o.trace)) return false;
    } else if (is(arg, "--trace-keep")) {
      std::string n;
      if (!value_of(&i, arg, "--trace-keep", &n)) return false;
      if (n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos) {
        *error = "option --trace-keep needs a number of files from 0 to 99, not '" + n + "'";
        return false;
      }
      o.trace_keep = std::stoi(n);
    } else if (is(arg, "--bench-id")) {
      if (!value_of(&i, arg, "--bench-id", &o.bench_id)) return false;
    } else if (is(arg, "--summary")) {
      if (!value_of(&i, arg, "--summary", &o.summary)) return false;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option '" + std::string(arg) + "'";
      return false;
    } else {
      *error = "unexpected argument '" + std::string(arg) + "'";
      return false;
    }
  }
  if (o.simulate && !o.device.empty()) {
    *error = "--device and --simulate exclude each other (the simulation has no serial port)";
    return false;
  }
  *out = o;
  return true;
}

std::string usage_text(const std::string& program) {
  return "kr7q-station " KR7Q_STATION_VERSION
         " - service and test station for the KR7Q handset\n"
         "\n"
         "Talks to the handset through the SFA test adapter on a serial port: powers\n"
         "it up in test mode, normal mode or soft-SIM mode, runs the test-set grid and\n"
         "its service menus (memory, custom data, trim data) or emulates its keypad.\n"
         "Needs a terminal of at least 80x25 (xterm or tmux send every key it uses).\n"
         "\n"
         "Usage: " +
         program +
         " [options]\n"
         "\n"
         "Options:\n"
         "  --device PATH        use PATH as the adapter's serial port whatever PORT\n"
         "                       says (USB adapters, /dev/serial/by-id/... names)\n"
         "  --simulate[=PROFILE] run against the built-in simulated adapter and handset\n"
         "                       instead of a serial port; PROFILE is a file of\n"
         "                       \"key = value\" lines that shapes it (see profiles/)\n"
         "  --drive-root DIR     the directory a DOS drive letter (C:) stands for in\n"
         "                       LOG and media file paths (default: current directory)\n"
         "  --records DIR        keep one JSON Lines record per handset session in DIR\n"
         "                       (also KR7Q_RECORDS=DIR)\n"
         "  --bench-id NAME      the bench named in the records (default: host name)\n"
         "  --trace FILE         a readable trace of every frame, time-stamped, in FILE\n"
         "                       (also KR7Q_TRACE=FILE); rotated at 10 MB\n"
         "  --trace-keep N       older trace files kept, FILE.1 to FILE.N (default 5)\n"
         "  --summary DIR        print one line per session recorded in DIR and exit\n"
         "  --list-commands      print the command dictionary, one tab-separated line\n"
         "                       per entry (index, name, prefix, dlen, resp, wait)\n"
         "  --version            print the version\n"
         "  --help               print this help\n"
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
         "\n"
         "At the mode menu: Up, Down and Tab move, Enter chooses, Esc ends.\n";
}

}  // namespace kr7q
