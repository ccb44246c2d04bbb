/*
 * Turns a handset's Eeprom into lines of text and back. fields() builds one table of Field
 * entries, each pairing a key with a writing and a reading function, and both directions run off
 * it, so an entry added there is both written and required. state_text calls the write functions
 * in table order. read_state_text finds the entry for a line's key, lets its read function change
 * a working copy, and hands that copy over only when the whole text has passed. Only the clock
 * entry uses the Clock, because its stored number is relative to calendar time.
 */
#include "sim/state_file.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "platform/excerpt.h"
#include "platform/hex.h"

namespace kr7q::sim {

namespace {

// A text line longer than this is no line of a state file (the longest, a
// phone book location, has 76 digits).
constexpr size_t kMaxLineChars = 400;

// One field of the memory: its key, how its value is written, and how a value
// is read back (the empty string when it is fine, else what is wrong).
struct Field {
  // Part of the file format: read_state_text refuses both an unknown key and a missing one, so
  // renaming, adding or dropping a key makes it refuse files written before the change.
  std::string key;
  std::function<std::string(const Eeprom&, const Clock&)> write;
  // Gets the value already trimmed and changes the Eeprom only after the value has passed. The
  // text it returns carries no line number; read_state_text puts that in front.
  std::function<std::string(const std::string&, const Clock&, Eeprom*)> read;
};

// High half of each byte first, in capitals: the bytes 0x4B and 0x52 become "4B52". No bytes give
// an empty string, which is how an empty text field is stored.
std::string hex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0x0F];
  }
  return s;
}

// Pairs of hexadecimal digits run together (the digits of platform/hex.h),
// from min_bytes to max_bytes of them: the form state_text writes, and no other.
bool parse_hex(const std::string& s, size_t min_bytes, size_t max_bytes, std::vector<uint8_t>* out) {
  // The length is settled before any digit is looked at, so s[i + 1] below stays inside the
  // string. With min_bytes 0 the empty string passes and yields no bytes.
  if (s.size() % 2 != 0 || s.size() / 2 < min_bytes || s.size() / 2 > max_bytes) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    // The cast keeps a char above 0x7F from reaching hex_digit as a negative number where char is
    // signed. For "4B" hi is 4 and lo is 11, so the byte is 4 * 16 + 11 = 75. After a bad digit
    // *out still holds the bytes before it, so callers use it only when the result is true.
    const int hi = hex_digit(static_cast<unsigned char>(s[i])), lo = hex_digit(static_cast<unsigned char>(s[i + 1]));
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// A whole decimal number, with a sign when negative ones are allowed, within [lo, hi].
bool parse_number(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) i = 1;
  // Refuses the empty string and a lone minus. At most twelve digits keep v below 10^12, so the
  // multiplication cannot overflow int64_t; the widest limits in use, 4294967295 and a century in
  // seconds, need ten.
  if (i == s.size() || s.size() - i > 12) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  // The range check also deals with the sign: where lo is 0, "-5" fails here and not at its minus.
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Equal limits give one count ("lock must be 5 bytes ..."), different ones a span ("media_id must
// be 0 to 8 bytes ...").
std::string bytes_wanted(const std::string& key, size_t min_bytes, size_t max_bytes) {
  const std::string count = min_bytes == max_bytes ? std::to_string(max_bytes)
                                                   : std::to_string(min_bytes) + " to " + std::to_string(max_bytes);
  return key + " must be " + count + " bytes in hexadecimal (two digits a byte, run together)";
}

// A field of N bytes held in the array get gives (get takes a const or a
// mutable Eeprom).
template <size_t N, class Get>
Field byte_field(std::string key, Get get) {
  // The getters in fields() take auto&, so the same one serves here with a const Eeprom and below
  // with a mutable one. N is given by hand there and must not exceed the array's size, since both
  // directions go through N bytes from its start.
  return Field{key, [get](const Eeprom& e, const Clock&) { return hex(get(e).data(), N); },
               [key, get](const std::string& v, const Clock&, Eeprom* e) {
                 std::vector<uint8_t> bytes;
                 if (!parse_hex(v, N, N, &bytes)) return bytes_wanted(key, N, N);
                 std::copy(bytes.begin(), bytes.end(), get(*e).begin());
                 return std::string();
               }};
}

// A text the handset keeps as raw bytes (it may hold any byte), up to
// max_bytes, in the string get gives.
template <class Get>
Field text_field(std::string key, size_t max_bytes, Get get) {
  return Field{key,
               [get](const Eeprom& e, const Clock&) {
                 // "KR7Q" is stored as 4B523751. In this form a blank, a newline or a NUL within
                 // the text can neither be trimmed away nor end the line early.
                 const std::string& s = get(e);
                 return hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
               },
               [key, max_bytes, get](const std::string& v, const Clock&, Eeprom* e) {
                 std::vector<uint8_t> bytes;
                 if (!parse_hex(v, 0, max_bytes, &bytes)) return bytes_wanted(key, 0, max_bytes);
                 get(*e).assign(bytes.begin(), bytes.end());
                 return std::string();
               }};
}

// A whole number within [lo, hi] that the accessor reads and stores.
Field number_field(std::string key, int64_t lo, int64_t hi, std::function<int64_t(const Eeprom&)> get,
                   std::function<void(Eeprom&, int64_t)> set) {
  return Field{key, [get](const Eeprom& e, const Clock&) { return std::to_string(get(e)); },
               [key, lo, hi, set](const std::string& v, const Clock&, Eeprom* e) {
                 int64_t n = 0;
                 // The range is checked before set runs, so the setters in fields() can narrow the
                 // number to int, uint8_t or uint16_t without losing part of it, provided lo and
                 // hi fit the member's type.
                 if (!parse_number(v, lo, hi, &n))
                   return key + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                          ", not '" + excerpt(v) + "'";
                 set(*e, n);
                 return std::string();
               }};
}

// The handset's clock: "unset", or how many seconds it runs ahead of the PC's
// calendar time (behind: negative).
Field clock_field() {
  return Field{"clock",
               [](const Eeprom& e, const Clock& c) {
                 const MemorySettings& m = e.memory;
                 if (!m.clock_set) return std::string("unset");
                 // The base plus the time run since it was set, less the calendar time. With base
                 // 1000 s, set at 5000 ms, now 65000 ms and a calendar time of 1000000 ms, the
                 // handset stands at 1060 s and the PC at 1000 s, so "60" is written.
                 const int64_t handset_s = m.clock_base_s + (c.now_ms() - m.clock_set_at_ms) / 1000;
                 return std::to_string(handset_s - c.wall_ms() / 1000);
               },
               [](const std::string& v, const Clock& c, Eeprom* e) {
                 MemorySettings& m = e->memory;
                 if (v == "unset") {
                   m.clock_set = false;
                   m.clock_base_s = 0;
                   m.clock_set_at_ms = 0;
                   return std::string();
                 }
                 // Within a century either way of the PC's time.
                 constexpr int64_t kCentury = 100LL * 366 * 24 * 3600;
                 int64_t ahead = 0;
                 if (!parse_number(v, -kCentury, kCentury, &ahead))
                   return "clock must be unset or the seconds the handset's clock runs ahead of the PC's "
                          "(negative: behind), not '" + excerpt(v) + "'";
                 m.clock_set = true;
                 // The reverse of the writer, with the new run's clock: "60" read at a calendar
                 // time of 2000000 ms gives a base of 2060 s. The base and the now_ms() stored
                 // beside it belong together, since later readings add the time passed since that
                 // moment.
                 m.clock_base_s = c.wall_ms() / 1000 + ahead;
                 m.clock_set_at_ms = c.now_ms();
                 return std::string();
               }};
}

// The table's order is the order of the lines written and decides which missing key is reported
// first. Reading goes by key, so lines may stand in any order after the format line.
std::vector<Field> fields() {
  std::vector<Field> f;
  f.push_back(text_field("product_type", 15, [](auto& e) -> auto& { return e.memory.product_type; }));
  // Makes the longest line written: 96 bytes are 192 digits, and "greeting = " adds 11 characters,
  // 203 in all. A larger field has to stay below kMaxLineChars or the reader refuses its line.
  f.push_back(byte_field<96>("greeting", [](auto& e) -> auto& { return e.memory.greeting; }));
  f.push_back(byte_field<5>("lock", [](auto& e) -> auto& { return e.memory.lock; }));
  f.push_back(number_field(
      "aux_dac", 0, 0xFFFF, [](const Eeprom& e) { return int64_t{e.memory.aux_dac}; },
      [](Eeprom& e, int64_t v) { e.memory.aux_dac = static_cast<int>(v); }));
  f.push_back(number_field(
      "charge_dac", 0, 0xFFFF, [](const Eeprom& e) { return int64_t{e.memory.charge_dac}; },
      [](Eeprom& e, int64_t v) { e.memory.charge_dac = static_cast<int>(v); }));
  f.push_back(number_field(
      "err_flag", 0, 1, [](const Eeprom& e) { return int64_t{e.memory.err_flag ? 1 : 0}; },
      [](Eeprom& e, int64_t v) { e.memory.err_flag = v != 0; }));
  f.push_back(number_field(
      "call_limit", 0, 255, [](const Eeprom& e) { return int64_t{e.memory.call_limit}; },
      [](Eeprom& e, int64_t v) { e.memory.call_limit = static_cast<uint8_t>(v); }));
  f.push_back(number_field(
      "ulpd", 0, 255, [](const Eeprom& e) { return int64_t{e.memory.ulpd}; },
      [](Eeprom& e, int64_t v) { e.memory.ulpd = static_cast<uint8_t>(v); }));
  f.push_back(number_field(
      "charge_mode", 0, 255, [](const Eeprom& e) { return int64_t{e.memory.charge_mode}; },
      [](Eeprom& e, int64_t v) { e.memory.charge_mode = static_cast<uint8_t>(v); }));
  f.push_back(byte_field<10>("mobile_var", [](auto& e) -> auto& { return e.memory.mobile_var; }));
  f.push_back(clock_field());

  // The bound is the array's own size, so resizing hkd, phb or rate changes which keys exist: with
  // more entries an older file lacks keys, with fewer it has unknown ones.
  for (size_t i = 0; i < std::tuple_size_v<decltype(CustomData::hkd)>; ++i) {
    f.push_back(Field{"hkd." + std::to_string(i),
                      [i](const Eeprom& e, const Clock&) {
                        const CustomData::Hkd& h = e.custom.hkd[i];
                        const uint8_t b[3] = {h.source, h.entry, h.state};
                        return hex(b, 3);
                      },
                      [i](const std::string& v, const Clock&, Eeprom* e) {
                        std::vector<uint8_t> b;
                        if (!parse_hex(v, 3, 3, &b))
                          return bytes_wanted("hkd." + std::to_string(i), 3, 3) + ": source, entry, state";
                        // Same order as the writer's b array: 010203 gives source 1, entry 2,
                        // state 3.
                        e->custom.hkd[i] = CustomData::Hkd{b[0], b[1], b[2]};
                        return std::string();
                      }});
  }
  for (size_t i = 0; i < std::tuple_size_v<decltype(CustomData::phb)>; ++i)
    f.push_back(byte_field<38>("phb." + std::to_string(i), [i](auto& e) -> auto& { return e.custom.phb[i]; }));
  for (size_t i = 0; i < std::tuple_size_v<decltype(CustomData::rate)>; ++i) {
    f.push_back(Field{"rate." + std::to_string(i),
                      [i](const Eeprom& e, const Clock&) {
                        const CustomData::Rate& r = e.custom.rate[i];
                        // Five network code bytes and the speech rate run together as twelve
                        // digits. The reader splits them again at byte 5, so the two must change
                        // together.
                        return hex(r.mcc_mnc.data(), r.mcc_mnc.size()) + hex(&r.speech, 1);
                      },
                      [i](const std::string& v, const Clock&, Eeprom* e) {
                        std::vector<uint8_t> b;
                        if (!parse_hex(v, 6, 6, &b))
                          return bytes_wanted("rate." + std::to_string(i), 6, 6) + ": network code, speech rate";
                        CustomData::Rate& r = e->custom.rate[i];
                        std::copy(b.begin(), b.begin() + 5, r.mcc_mnc.begin());
                        r.speech = b[5];
                        return std::string();
                      }});
  }
  f.push_back(number_field(
      "media_sum", 0, 0xFFFF, [](const Eeprom& e) { return int64_t{e.custom.media_sum}; },
      [](Eeprom& e, int64_t v) { e.custom.media_sum = static_cast<uint16_t>(v); }));
  f.push_back(number_field(
      "media_bytes", 0, 0xFFFFFFFF, [](const Eeprom& e) { return int64_t{e.custom.media_bytes}; },
      [](Eeprom& e, int64_t v) { e.custom.media_bytes = static_cast<uint32_t>(v); }));
  f.push_back(text_field("media_id", 8, [](auto& e) -> auto& { return e.custom.media_id; }));
  f.push_back(number_field(
      "media_complete", 0, 1, [](const Eeprom& e) { return int64_t{e.custom.media_complete ? 1 : 0}; },
      [](Eeprom& e, int64_t v) { e.custom.media_complete = v != 0; }));

  // The saved trim values, 16 item ids a line, four hexadecimal digits each.
  for (size_t row = 0; row < 256; row += 16) {
    // Named after the row's first item id in hexadecimal: row 16 gives trim.10, row 240 gives
    // trim.F0.
    char key[16];
    std::snprintf(key, sizeof key, "trim.%02zX", row);
    f.push_back(Field{key,
                      [row](const Eeprom& e, const Clock&) {
                        std::string s;
                        for (size_t i = 0; i < 16; ++i) {
                          const uint16_t v = e.trim.values[row + i];
                          // High byte first, so that the digits read as the number itself: 640 is
                          // 0x0280 and is written 0280.
                          const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
                          s += (i ? " " : "") + hex(b, 2);
                        }
                        return s;
                      },
                      [row, k = std::string(key)](const std::string& v, const Clock&, Eeprom* e) {
                        std::vector<uint16_t> values;
                        // Running while at <= v.size() makes an empty piece count too, so two
                        // blanks in a row are refused. At the last piece find gives npos, end
                        // becomes v.size() and at moves past it, ending the loop. The loop goes on
                        // at 16 values so that a seventeenth is noticed.
                        for (size_t at = 0; at <= v.size() && values.size() <= 16;) {
                          const size_t end = std::min(v.find(' ', at), v.size());
                          std::vector<uint8_t> b;
                          if (!parse_hex(v.substr(at, end - at), 2, 2, &b)) {
                            // Without this, sixteen good values followed by a bad piece would
                            // still count as sixteen and pass.
                            values.clear();
                            break;
                          }
                          values.push_back(static_cast<uint16_t>(b[0] << 8 | b[1]));
                          at = end + 1;
                        }
                        if (values.size() != 16)
                          return k + " must be 16 values of four hexadecimal digits, one blank between";
                        std::copy(values.begin(), values.end(), e->trim.values.begin() + static_cast<long>(row));
                        return std::string();
                      }});
  }
  return f;
}

// Takes off carriage returns as well, so a file with CR LF line ends reads the same.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string state_text(const Eeprom& memory, const Clock& clock) {
  std::string t =
      "# The memory of a simulated KR7Q handset: written by kr7q-station when a\n"
      "# run with --simulate ends, read when the next one starts. A line it cannot\n"
      "# read stops the station, naming this file and the line.\n";
  t += kStateFormatLine;
  t += '\n';
  for (const Field& f : fields()) t += f.key + " = " + f.write(memory, clock) + "\n";
  return t;
}

bool read_state_text(const std::string& text, const Clock& clock, Eeprom* memory, std::string* error) {
  // Catches a cut within the last line, where "media_bytes = 1234" could have become a believable
  // "media_bytes = 12". It also ensures that the search for a newline in the loop below finds one.
  // An empty text passes here and fails later for want of the format line.
  if (!text.empty() && text.back() != '\n') {
    *error = "the last line does not end with a newline: the file is cut short";
    return false;
  }
  const std::vector<Field> all = fields();
  std::map<std::string, const Field*> by_key;
  // The map points into all, so all must stay unchanged and outlive it.
  for (const Field& f : all) by_key[f.key] = &f;

  // Starting from the caller's contents keeps whatever the table does not cover. Changes go to m
  // alone, so a failure on a late line leaves *memory as it was.
  Eeprom m = *memory;
  std::map<std::string, int> seen;  // key -> its line
  bool format_seen = false;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string where = "line " + std::to_string(++number) + ": ";
    // Measured before trimming and before comments are skipped, so an overlong comment line is
    // refused too.
    if (line.size() > kMaxLineChars) {
      *error = where + "the line is " + std::to_string(line.size()) + " characters long: no state file has such lines";
      return false;
    }
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Comments and blank lines may come before it, but the first other line must match the format
    // line exactly, inner blanks included, before a key is looked at.
    if (!format_seen) {
      if (t != kStateFormatLine) {
        *error = where + "expected '" + std::string(kStateFormatLine) + "', found '" + excerpt(t) +
                 "': not a state file of this station";
        return false;
      }
      format_seen = true;
      continue;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      *error = where + "expected 'key = value', found '" + excerpt(t) + "'";
      return false;
    }
    const std::string key = trim(t.substr(0, eq));
    const auto field = by_key.find(key);
    if (field == by_key.end()) {
      *error = where + "unknown key '" + excerpt(key) + "'";
      return false;
    }
    // emplace leaves an existing entry alone, so seen[key] still holds the line of the first
    // occurrence for the message.
    if (!seen.emplace(key, number).second) {
      *error = where + key + " is given again (first on line " + std::to_string(seen[key]) + ")";
      return false;
    }
    const std::string wrong = field->second->read(trim(t.substr(eq + 1)), clock, &m);
    if (!wrong.empty()) {
      *error = where + wrong;
      return false;
    }
  }
  if (!format_seen) {
    *error = "no '" + std::string(kStateFormatLine) + "' line: not a state file of this station";
    return false;
  }
  // A cut exactly at a line end leaves a proper last newline, so only this check notices it.
  for (const Field& f : all) {
    if (!seen.count(f.key)) {
      *error = "no " + f.key + " line: the file is cut short or was edited (every key must be there)";
      return false;
    }
  }
  *memory = m;
  return true;
}

}  // namespace kr7q::sim
