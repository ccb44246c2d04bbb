// Readings from answer bytes, their display, and the fields of a backup name.
#include "plan/plan_values.h"

#include <cmath>
#include <cstdio>


namespace kr7q {

namespace {

// The decimals a reading is shown with: the fewest (0 to 6) that show every
// step of scale and the add exactly.
int decimals(const ValueField& f) {
  // Tries each count in turn: a scale of 0.25 with add 0 fails at 0 and 1 decimals (0.25, 2.5) and
  // fits at 2 (25). The tolerance absorbs binary rounding of values such as 0.1.
  for (int d = 0; d < 6; ++d) {
    const double m = std::pow(10.0, d);
    const auto whole = [m](double x) { return std::fabs(x * m - std::round(x * m)) < 1e-9; };
    if (whole(f.scale) && whole(f.add)) return d;
  }
  return 6;
}

}  // namespace

int reading_decimals(const ValueField& f) { return decimals(f); }

double largest_shown_exactly(const ValueField& f) { return std::ldexp(1.0, 53) / std::pow(10.0, decimals(f)); }

std::pair<double, double> reading_range(const ValueField& f) {
  const double bits = 8.0 * f.width;
  const double raw_lo = f.is_signed ? -std::pow(2.0, bits - 1) : 0.0;
  const double raw_hi = f.is_signed ? std::pow(2.0, bits - 1) - 1 : std::pow(2.0, bits) - 1;
  // A negative scale swaps the ends, so they are put in order before returning. A signed one-byte
  // field with scale 0.5 and add 0 gives -64 to 63.5.
  const double a = raw_lo * f.scale + f.add, b = raw_hi * f.scale + f.add;
  return a <= b ? std::pair{a, b} : std::pair{b, a};
}

std::optional<double> take_reading(const ValueField& f, const std::vector<uint8_t>& data) {
  if (data.size() < static_cast<size_t>(f.offset + f.width)) return std::nullopt;
  uint64_t raw = 0;
  for (int i = 0; i < f.width; ++i) {
    // Takes the most significant byte first in either order; little-endian bytes 10 27 are read
    // from the end and give 0x2710, or 10000.
    const int at = f.big_endian ? f.offset + i : f.offset + f.width - 1 - i;
    raw = raw << 8 | data[static_cast<size_t>(at)];
  }
  // In a signed one-byte field FF is 255 here; its top bit is set, so 256 is taken off and -1
  // remains.
  double v = static_cast<double>(raw);
  // Two's complement of the field's width.
  if (f.is_signed && (raw >> (8 * f.width - 1)) & 1) v -= std::pow(2.0, 8.0 * f.width);
  // Held against the limits as shown: 3.3 V is 3.3, not 3.3000000000000003.
  const double m = std::pow(10.0, decimals(f));
  return std::round((v * f.scale + f.add) * m) / m;
}

std::string format_reading(const ValueField& f, double v) {
  char b[64];
  // Zero-padded to two digits a byte: 8096 in a two-byte field shows as "1FA0".
  if (f.hex) std::snprintf(b, sizeof b, "%0*llX", 2 * f.width, static_cast<unsigned long long>(v));
  else std::snprintf(b, sizeof b, "%.*f", decimals(f), v);
  return b;
}

std::string format_limits(const PlanStep& s) {
  const std::string unit = s.field.unit.empty() ? "" : " " + s.field.unit;
  // Equal bounds must be caught before the range case, which would show the same value twice.
  if (s.min && s.max && *s.min == *s.max) return "= " + format_reading(s.field, *s.min) + unit;
  if (s.min && s.max) return format_reading(s.field, *s.min) + " .. " + format_reading(s.field, *s.max) + unit;
  if (s.min) return ">= " + format_reading(s.field, *s.min) + unit;
  if (s.max) return "<= " + format_reading(s.field, *s.max) + unit;
  return "";
}

bool backup_name_ok(const std::string& pattern, std::string* why) {
  if (pattern.empty()) {
    *why = "an empty file name";
    return false;
  }
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '}') {
      *why = "a '}' without its '{'";
      return false;
    }
    if (pattern[i] != '{') continue;
    const size_t end = pattern.find('}', i);
    // Without a closing brace the field stays empty, which is no known name, so the check below
    // rejects it too.
    const std::string field = end == std::string::npos ? "" : pattern.substr(i + 1, end - i - 1);
    if (field != "imei" && field != "time") {
      *why = end == std::string::npos ? "a '{' without its '}'"
                                      : "unknown field {" + field + "} (a backup name may hold {imei} and {time})";
      return false;
    }
    // Jumps to the closing brace so that the loop does not take it for a stray one.
    i = end;
  }
  return true;
}

}  // namespace kr7q
