// Reading a handset profile: "key = value" lines.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/excerpt.h"
#include "platform/regular_file.h"
#include "sim/commands.h"
#include "sim/sim_handset.h"

namespace kr7q::sim {

namespace {

// No real profile comes near these: a file or line beyond them is a wrong file
// (a device, a log, a binary) and is refused rather than read on.
constexpr size_t kMaxProfileBytes = 1 << 20;
constexpr size_t kMaxLineChars = 400;

// Keys that may be given on several lines, each adding one entry.
bool repeatable(const std::string& key) { return key == "nak" || key == "no_answer"; }

// A piece of the file quoted in a message: short, control bytes escaped.
std::string quote(const std::string& s) { return "'" + excerpt(s) + "'"; }

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A whole decimal number within [lo, hi].
bool parse_int(const std::string& s, int lo, int hi, int* out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A NAK code as the log shows it: two hexadecimal digits, "0x" allowed.
bool parse_code(std::string s, int* out) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  if (s.empty() || s.size() > 2) return false;
  int v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + d;
  }
  *out = v;
  return true;
}

struct TextKey {
  const char* key;
  std::string Profile::*field;
  size_t max;
};

const TextKey kTextKeys[] = {
    {"product_type", &Profile::product_type, 15},
    {"sw_version", &Profile::sw_version, 16},
    {"imei", &Profile::imei, 15},
    {"product_number_1", &Profile::product_number_1, 15},
    {"product_number_2", &Profile::product_number_2, 15},
    {"station_info", &Profile::station_info, 13},
};

struct IntKey {
  const char* key;
  int Profile::*field;
  int lo, hi;
};

const IntKey kIntKeys[] = {
    {"boot_ms", &Profile::boot_ms, 0, 60000},
    {"think_ms", &Profile::think_ms, 0, 10000},
    {"garbage", &Profile::garbage, 0, 255},
    {"status_ms", &Profile::status_ms, 0, 3600000},
};

// Applies one "key = value" line; returns what is wrong, or "" when it is fine.
// dir: the profile's directory with its final '/' ("" for the current one),
// where a relative state file lies.
std::string apply(const std::string& key, const std::string& raw, const Commands& commands, const std::string& dir,
                  Profile* p) {
  std::string value = raw;
  if (!value.empty() && value.front() == '"') {
    const size_t close = value.find('"', 1);
    if (close == std::string::npos) return key + ": the text has no closing '\"'";
    const std::string rest = trim(value.substr(close + 1));
    if (!rest.empty() && rest[0] != '#') return key + ": unexpected " + quote(rest) + " after the quoted text";
    value = value.substr(1, close - 1);
  } else {
    // A '#' after a blank starts a comment; quote a text that needs one.
    for (size_t i = 1; i < value.size(); ++i) {
      if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
        value = trim(value.substr(0, i));
        break;
      }
    }
  }

  for (const TextKey& t : kTextKeys) {
    if (key != t.key) continue;
    if (value.size() > t.max)
      return key + " is " + std::to_string(value.size()) + " characters long, at most " +
             std::to_string(t.max) + " fit";
    for (char c : value)
      if (c < 0x20 || c > 0x7E) return key + " may hold printable ASCII characters only";
    p->*t.field = value;
    return "";
  }
  for (const IntKey& k : kIntKeys) {
    if (key != k.key) continue;
    if (!parse_int(value, k.lo, k.hi, &(p->*k.field)))
      return key + " must be a whole number from " + std::to_string(k.lo) + " to " +
             std::to_string(k.hi) + ", not " + quote(value);
    return "";
  }

  if (key == "state") {
    if (value.empty()) return "state needs the name of the file the handset keeps its memory in";
    p->state_file = value.front() == '/' ? value : dir + value;
    return "";
  }

  std::istringstream words(value);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);

  if (key == "startup") {
    if (w.size() == 1 && w[0] == "normal") p->startup = Startup::kNormal;
    else if (w.size() == 1 && w[0] == "silent") p->startup = Startup::kSilent;
    else if (w.size() == 1 && w[0] == "wrong") p->startup = Startup::kWrong;
    else if (w.size() == 2 && w[0] == "status") {
      if (!parse_int(w[1], 0, 255, &p->startup_status))
        return "startup = status N needs a power-on status N from 0 to 255, not " + quote(w[1]);
      p->startup = Startup::kStatus;
    } else {
      return "startup must be normal, silent, status N or wrong, not " + quote(value);
    }
    return "";
  }
  if (key == "nak") {
    if (w.size() != 2) return "nak = NAME CODE expects a command name and a hexadecimal NAK code";
    if (!commands.knows(w[0])) return "nak: " + quote(w[0]) + " is not a command the handset knows";
    int code;
    if (!parse_code(w[1], &code)) return "nak: the code must be two hexadecimal digits (00 to FF), not " + quote(w[1]);
    p->nak[upper(w[0])] = code;
    return "";
  }
  if (key == "no_answer") {
    if (w.size() != 1) return "no_answer = NAME expects one command name";
    if (!commands.knows(w[0])) return "no_answer: " + quote(w[0]) + " is not a command the handset knows";
    p->no_answer.insert(upper(w[0]));
    return "";
  }
  return "unknown key " + quote(key) +
         " (known: product_type, sw_version, imei, product_number_1, product_number_2, "
         "station_info, boot_ms, think_ms, status_ms, startup, nak, no_answer, garbage, state)";
}

}  // namespace

bool load_profile(const std::string& path, Profile* out, std::string* error) {
  const std::string name = excerpt(path, 200);
  std::string why;
  const int fd = open_regular_file(path, FileAccess::kRead, true, &why);
  if (fd < 0) {
    *error = name + ": cannot read the profile: " + why;
    return false;
  }
  // One byte more than the limit tells a file that is too long.
  std::string text;
  char buf[65536];
  ssize_t n = 0;
  while (text.size() <= kMaxProfileBytes && (n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  const int read_errno = errno;
  ::close(fd);
  if (n < 0) {
    *error = name + ": cannot read the profile: " + std::strerror(read_errno);
    return false;
  }
  if (text.size() > kMaxProfileBytes) {
    *error = name + ": cannot read the profile: it is larger than " +
             std::to_string(kMaxProfileBytes >> 20) + " MB, which no profile is";
    return false;
  }

  const Commands commands;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  Profile p = *out;
  std::map<std::string, int> seen;  // key -> line where it was given
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string at = name + ":" + std::to_string(number) + ": ";
    if (line.size() > kMaxLineChars) {
      *error = at + "the line is " + std::to_string(line.size()) + " characters long, at most " +
               std::to_string(kMaxLineChars) + " are read (it begins " + quote(line) + ")";
      return false;
    }
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      *error = at + "expected 'key = value', found " + quote(t);
      return false;
    }
    const std::string key = trim(t.substr(0, eq));
    const std::string wrong = apply(key, trim(t.substr(eq + 1)), commands, dir, &p);
    if (!wrong.empty()) {
      *error = at + wrong;
      return false;
    }
    // A second value of a single key is a mistake, not a change of mind.
    if (!repeatable(key) && !seen.emplace(key, number).second) {
      *error = at + key + " is given again (first on line " + std::to_string(seen[key]) +
               "); only nak and no_answer may be repeated";
      return false;
    }
  }
  *out = p;
  return true;
}

}  // namespace kr7q::sim
