// Reading a handset profile: "key = value" lines.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/hex.h"
#include "platform/settings_file.h"
#include "sim/commands.h"
#include "sim/sim_handset.h"

namespace kr7q::sim {

namespace {

// Keys that may be given on several lines, each adding one entry.
bool repeatable(const std::string& key) { return key == "nak" || key == "no_answer"; }

std::string quote(const std::string& s) { return quoted(s); }

// A whole decimal number within [lo, hi].
bool parse_int(const std::string& s, int lo, int hi, int* out) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  // Leading zeros count towards the nine.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    // Signs and inner spaces are refused as well, so a negative number can never be read.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // The result is written only after this check; on failure the caller's value stays as it was.
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A decimal number ("-88", "0.25", "3.7e3") within [lo, hi].
bool parse_number(const std::string& s, double lo, double hi, double* out) {
  if (s.empty() || s.size() > 24 || s.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The keys of the readings: level, spread and drift of each.
struct ReadingKey {
  const char* key;
  double Reading::*part;
  Reading Profile::*reading;
  double lo, hi;
  const char* unit;
};

const ReadingKey kReadingKeys[] = {
    {"rssi_level", &Reading::level, &Profile::rssi, -110, 17.5, "dBm"},
    {"rssi_spread", &Reading::spread, &Profile::rssi, 0, 50, "dB"},
    {"rssi_drift", &Reading::drift, &Profile::rssi, -50, 50, "dB"},
    {"battery_level", &Reading::level, &Profile::battery, 0, 65535, "mV"},
    {"battery_spread", &Reading::spread, &Profile::battery, 0, 10000, "mV"},
    {"battery_drift", &Reading::drift, &Profile::battery, -10000, 10000, "mV"},
};

// A NAK code as the log shows it: two hexadecimal digits, "0x" allowed.
bool parse_code(const std::string& s, int* out) {
  // parse_hex_byte reports unreadable text with a negative number, which no byte value can be.
  const int v = parse_hex_byte(s);
  if (v < 0) return false;
  *out = v;
  return true;
}

// Ties a key to a Profile member through a member pointer, so that one loop in apply() handles all
// the plain text keys. max is the greatest length accepted.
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

// The same scheme for whole numbers; lo and hi are both allowed values.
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
std::string apply(const std::string& key, const std::string& value, const Commands& commands, const std::string& dir,
                  Profile* p) {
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

  for (const ReadingKey& r : kReadingKeys) {
    if (key != r.key) continue;
    if (!parse_number(value, r.lo, r.hi, &(p->*r.reading.*r.part))) {
      char range[80];
      std::snprintf(range, sizeof range, "%g to %g %s", r.lo, r.hi, r.unit);
      return key + " must be a number from " + range + ", not " + quote(value);
    }
    return "";
  }
  if (key == "reading_seed") {
    int seed = 0;
    if (!parse_int(value, 0, 999999999, &seed))
      return "reading_seed must be a whole number from 0 to 999999999, not " + quote(value);
    p->reading_seed = static_cast<uint32_t>(seed);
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
         "station_info, boot_ms, think_ms, status_ms, startup, nak, no_answer, garbage, rssi_level, rssi_spread, "
         "rssi_drift, battery_level, battery_spread, battery_drift, reading_seed, state)";
}

}  // namespace

bool load_profile(const std::string& path, Profile* out, std::string* error) {
  // Needed only to check the command names given with nak and no_answer.
  const Commands commands;
  const size_t slash = path.rfind('/');
  // Keeps the final slash: "profiles/a.profile" gives "profiles/", and a bare file name gives "".
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // Lines are applied to a copy that starts from the caller's values. Keys the file omits keep
  // those values, and a file that fails halfway leaves *out untouched.
  Profile p = *out;
  const auto take = [&](const Setting& s) { return apply(s.key, s.value, commands, dir, &p); };
  if (!read_settings_file(path, "profile", take, error, repeatable)) return false;
  *out = p;
  return true;
}

}  // namespace kr7q::sim
