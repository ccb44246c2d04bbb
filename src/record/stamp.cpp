/*
 * Turns millisecond times into UTC stamps, and raw bytes into hex or UTF-8 text and back. Both
 * stamps take one path: the time is split into calendar fields and a millisecond remainder, then
 * printed through a form that must take seven ints in a fixed order. No state is kept between
 * calls.
 */
#include "record/stamp.h"

#include <cstdio>
#include <ctime>

namespace kr7q {

namespace {

std::tm utc_of(int64_t ms, int* millis) {
  int64_t s = ms / 1000;
  int64_t r = ms % 1000;
  // Division rounds toward zero, so -1 gives s = 0 and r = -1; borrowing a second makes that -1
  // and 999, the last millisecond of 1969.
  if (r < 0) {  // moments before the epoch keep a positive millisecond part
    r += 1000;
    --s;
  }
  *millis = static_cast<int>(r);
  const std::time_t t = static_cast<std::time_t>(s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// The moment in the given printf form; fields: year, month, day, hour,
// minute, second, millisecond.
std::string stamp_in(int64_t ms, const char* form) {
  int millis = 0;
  const std::tm tm = utc_of(ms, &millis);
  char buf[64];
  std::snprintf(buf, sizeof buf, form, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, millis);
  return buf;
}

}  // namespace

std::string utc_stamp(int64_t ms) { return stamp_in(ms, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"); }

std::string file_stamp(int64_t ms) { return stamp_in(ms, "%04d%02d%02dT%02d%02d%02d.%03dZ"); }

std::string hex_bytes(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string latin1_text(const uint8_t* bytes, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      // Two UTF-8 bytes share the value's bits: 0xE9 becomes 0xC3 0xA9. The lead is 0xC2 or 0xC3
      // here, the two that latin1_bytes joins again.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string latin1_text(const std::string& bytes) {
  return latin1_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string trimmed(const std::string& s) {
  const auto edge = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
  size_t b = 0, e = s.size();
  while (b < e && edge(s[b])) ++b;
  while (e > b && edge(s[e - 1])) --e;
  // A text of blanks alone leaves b equal to e and gives "".
  return s.substr(b, e - b);
}

std::string latin1_bytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // The increment consumes the second byte too: 0xC3 0xA9 gives 0xC0 | 0x29 = 0xE9.
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F));
    } else {
      // A character beyond one byte: skip its continuation bytes.
      while (i + 1 < utf8.size() && (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      out += '?';
    }
  }
  return out;
}

}  // namespace kr7q
