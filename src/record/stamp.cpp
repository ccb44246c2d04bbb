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

int64_t days_from_civil(int year, int month, int day) {
  // Years from March on, so that the leap day is the last of its year.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<int64_t> parse_stamp(std::string_view t) {
  size_t at = 0;
  // n digits at the cursor as a number; false when they are not there.
  const auto digits = [&](size_t n, int* v) {
    if (at + n > t.size()) return false;
    *v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = t[at + i];
      if (c < '0' || c > '9') return false;
      *v = *v * 10 + (c - '0');
    }
    at += n;
    return true;
  };
  const auto sep = [&](char c) {
    if (at >= t.size() || t[at] != c) return false;
    ++at;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!digits(4, &year) || !sep('-') || !digits(2, &month) || !sep('-') || !digits(2, &day)) return std::nullopt;
  if (at >= t.size() || (t[at] != 'T' && t[at] != ' ')) return std::nullopt;
  ++at;
  if (!digits(2, &hour) || !sep(':') || !digits(2, &minute)) return std::nullopt;
  if (sep(':')) {
    if (!digits(2, &second)) return std::nullopt;
    if (sep('.')) {
      int n = 0;
      for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++n)
        if (n < 3) millis = millis * 10 + (t[at] - '0');
      if (n == 0 || n > 9) return std::nullopt;
      for (; n < 3; ++n) millis *= 10;
    }
  }
  int zone_min = 0;
  if (sep('Z')) {
    zone_min = 0;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int sign = t[at++] == '-' ? -1 : 1;
    int zh = 0, zm = 0;
    if (!digits(2, &zh)) return std::nullopt;
    sep(':');
    if (!digits(2, &zm) || zh > 23 || zm > 59) return std::nullopt;
    zone_min = sign * (zh * 60 + zm);
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
      hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const int64_t minutes = days_from_civil(year, month, day) * 1440 + hour * 60 + minute - zone_min;
  return (minutes * 60 + second) * 1000 + millis;
}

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
